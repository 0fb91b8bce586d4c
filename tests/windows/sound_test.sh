#!/usr/bin/env bash
# The live demo's sound under Wine, as a Windows desktop plays it: SDL's
# default Windows driver (WASAPI) through Wine's own audio driver into a
# PulseAudio server of the test's own (a null sink at 48000 Hz, its monitor
# recorded). Checked as the Linux sound-server test checks it: the show's
# sound at its pitch and level from the fade-in's first sample, its gaps, and
# the stream's name, which on Windows is the program's product name (from its
# version information; the sound stream has no name of its own there).
. "$(dirname "$0")/../e2e/lib.sh"
. "$(dirname "$0")/../e2e/sound_servers.sh"
. "$(dirname "$0")/wine.sh"
SECONDS_PLAYED=20

"$BUILD/showmix" "$work/reference.raw" --seconds 40 2>/dev/null
check "the reference mix is made" test -s "$work/reference.raw"
start_xvfb 1280x720
start_pulseaudio || { fail "PulseAudio could not be started"; finish; }
start_wine
unpack_zip "$work/app"

name="Wine (SDL wasapi, winepulse)"
start_recording "$work/recording.raw" || { fail "the sink's monitor cannot be recorded"; finish; }
win_demo
demo_window 120
check "$name: the demo runs" test -n "$WINDOW" || { cat "$work/demo.err"; finish; }
sleep "$SECONDS_PLAYED"
stream=$(pactl list sink-inputs 2>/dev/null | grep -E '^\s*(application|media)\.name = |Buffer Latency' | tr -d '\t' | tr '\n' ' ')
echo "note: $name: $stream"
check "$name: the stream says whose it is ($stream)" grep -q 'application.name = "vROm 2022"' <<<"$stream"
xdotool key --window "$WINDOW" space
demo_status 60
check "$name: a key release ends it with status 0 ($DEMO_STATUS)" test "$DEMO_STATUS" = 0
sleep 0.3
stop_recording
check_recording "$name" "$work/recording.raw" "$work/reference.raw" "$SECONDS_PLAYED"

finish
