#!/usr/bin/env bash
# The live demo's sound under Wine, as a Windows desktop plays it: SDL's
# default Windows driver (WASAPI) through Wine's own audio driver into a
# PulseAudio server of the test's own (a null sink at 48000 Hz, its monitor
# recorded). Checked as the Linux sound-server test checks it: the show's
# sound at its pitch and level from the fade-in's first sample, its gaps, and
# the stream's name, which on Windows is the program's product name (from its
# version information; the sound stream has no name of its own there). The
# threads' priorities are checked as Windows sees them, and applied as
# Windows would (schedule_as_windows: Wine 8 itself does not).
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
schedule_as_windows
demo_window 120
check "$name: the demo runs" test -n "$WINDOW" || { cat "$work/demo.err"; finish; }
sleep 3
# What the program asks of Windows' scheduler: its drawing thread below
# normal, SDL's sound thread time-critical (15).
priorities=$(windows_priorities)
drawing=$(head -n 1 <<<"$priorities" | cut -d' ' -f1)
sound=$(awk '$2 ~ /^SDLAudio/ {print $1}' <<<"$priorities")
check "$name: the drawing thread is below normal (priority $drawing)" test "$drawing" = -1
check "$name: SDL's sound thread is time-critical (priority $sound)" test "$sound" = 15
sleep $((SECONDS_PLAYED - 3))
stream=$(pactl list sink-inputs 2>/dev/null | grep -E '^\s*(application|media)\.name = |Buffer Latency' | tr -d '\t' | tr '\n' ' ')
echo "note: $name: $stream"
check "$name: the stream says whose it is ($stream)" grep -q 'application.name = "vROm 2022"' <<<"$stream"
xdotool key --window "$WINDOW" space
demo_status 60
check "$name: a key release ends it with status 0 ($DEMO_STATUS)" test "$DEMO_STATUS" = 0
sleep 0.3
stop_recording
# Wine's audio driver keeps about 20 ms of sound ahead of the speaker (two
# 10-ms periods, as SDL's WASAPI driver fills it) and, in Wine 8, misses now
# and then whatever the priorities: here, with them applied, in about half
# the runs, 1 to 4 gaps of 10 to 141 ms in 20 s (the same with Mesa drawing
# on the main thread alone, a core left free; Wine 8 alone: up to 6). Such
# misses are Wine's, and are allowed up to 2 % of the time (400 ms in 20 s),
# none of 250 ms or more; a mix that fell behind would leave far more.
# bench/sound_bench.sh measures the rate.
check_recording "$name" "$work/recording.raw" "$work/reference.raw" "$SECONDS_PLAYED" 400 250

finish
