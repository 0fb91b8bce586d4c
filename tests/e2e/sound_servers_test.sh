#!/usr/bin/env bash
# The demo's sound as a desktop user hears it: through a real sound server of
# the test's own (PulseAudio 16, and PipeWire with WirePlumber and
# pipewire-pulse), each on a unix socket in a private runtime folder with a
# null sink at 48000 Hz whose monitor is recorded. Through SDL's pulseaudio
# driver against PulseAudio and against pipewire-pulse, and SDL's native
# pipewire driver: the sound is there, at the pitch and level of the show's
# offline mix (showmix, resampled to 48000 Hz), from the fade-in's start,
# without a gap (a run of digital silence) or a jump. The suite runs it while
# the picture takes every core software GL can.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/sound_servers.sh"
SHOWMIX=${SHOWMIX:-./build/showmix}
work=$(mktemp -d)
SECONDS_PLAYED=20

"$SHOWMIX" "$work/reference.raw" --seconds 40 2>/dev/null
check "the reference mix is made" test -s "$work/reference.raw"
start_xvfb 1280x720

# play_through NAME SDL_DRIVER: the demo plays for SECONDS_PLAYED s through
# the running server; its sound is recorded and measured.
play_through() {
    local name=$1 driver=$2
    start_recording "$work/$name.raw" || { fail "$name: the sink's monitor cannot be recorded"; return; }
    start_demo SDL_AUDIODRIVER="$driver" x
    check "$name: the demo runs" test -n "$WINDOW" || { tail -n 5 "$ERR_FILE"; return; }
    sleep 3
    # The thread that mixes (SDL's own, or the sound library's thread loop
    # that SDL's pipewire driver mixes in) is ahead of the picture's: in the
    # real-time round-robin class where the session may (root), else at
    # least at the normal niceness. The picture's threads are five behind.
    local mixing main_nice want
    mixing=$(ps -L -o cls=,ni=,comm= -p "$DEMO_PID" | awk '$3 ~ /^SDLAudioP/ {print $1 "/" $2}' | sort -u | tr '\n' ' ' | sed 's/ $//')
    main_nice=$(ps -o ni= -p "$DEMO_PID" | tr -d ' ')
    want=normal
    [ "$(id -u)" -eq 0 ] && want=real-time
    check "$name: the thread that mixes runs ahead of the picture (${mixing:-none}, $want wanted; the picture's nice $main_nice)" \
        test -n "$mixing" -a "$(echo "$mixing" | awk -v w="$want" '{for (i = 1; i <= NF; i++) {split($i, t, "/"); if (t[1] != "RR" && (w == "real-time" || t[2] > 0)) bad = 1}} END {print bad ? "no" : "yes"}')" = yes -a "$main_nice" = 5
    sleep $((SECONDS_PLAYED - 3))
    local stream latency frames
    stream=$(pactl list sink-inputs 2>/dev/null | grep -E '^\s*(application|media)\.name = ' | tr -d '\t' | tr '\n' ' ')
    latency=$(pactl list sink-inputs 2>/dev/null | grep -E 'Buffer Latency|node\.latency' | tr -d '\t' | tr '\n' ' ')
    echo "note: $name: $latency"
    case "$name" in
        pipewire-pulse*)
            frames=$(sed -n 's/.*node\.latency = "\([0-9]*\)\/.*/\1/p' <<<"$latency")
            check "$name: the stream's quantum is at least the 2048 frames asked for (${frames:-none})" \
                test "${frames:-0}" -ge 2048 ;;
        PulseAudio*)
            frames=$(sed -n 's/.*Buffer Latency: \([0-9]*\) usec.*/\1/p' <<<"$latency")
            check "$name: the stream keeps at least 60 ms of buffer (${frames:-none} us)" test "${frames:-0}" -ge 60000 ;;
    esac
    check "$name: the stream says whose it is ($stream)" \
        grep -q 'application.name = "vROm 2022".*media.name = "Music"\|media.name = "Music".*application.name = "vROm 2022"' <<<"$stream"
    kill -TERM "$DEMO_PID"
    wait_exit 30
    sleep 0.3
    stop_recording
    check_recording "$name" "$work/$name.raw" "$work/reference.raw" "$SECONDS_PLAYED"
}

if start_pulseaudio; then
    play_through "PulseAudio (SDL pulseaudio)" pulseaudio
    stop_sound_servers
else
    fail "PulseAudio could not be started"
fi

if start_pipewire; then
    play_through "PipeWire (SDL pipewire)" pipewire
    play_through "pipewire-pulse (SDL pulseaudio)" pulseaudio
    stop_sound_servers
else
    fail "PipeWire could not be started"
fi

stop_xvfb
rm -rf "$work"
finish
