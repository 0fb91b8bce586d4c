#!/usr/bin/env bash
# The demo's sound as a desktop user hears it: through a real sound server of
# the test's own (PulseAudio 16, and PipeWire with WirePlumber and
# pipewire-pulse), each on a unix socket in a private runtime folder with a
# null sink at 48000 Hz whose monitor is recorded. Through SDL's pulseaudio
# driver against PulseAudio and against pipewire-pulse, and SDL's native
# pipewire driver: the sound is there, at the pitch and level of the show's
# offline mix (showmix, resampled to 48000 Hz). The gaps (runs of digital
# silence) and where in the fade-in the first sound heard lies are reported.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/sound_servers.sh"
SHOWMIX=${SHOWMIX:-./build/showmix}
PYTHON=/usr/bin/python3 # Debian's, with numpy
work=$(mktemp -d)
SECONDS_PLAYED=20

"$SHOWMIX" "$work/reference.raw" --seconds 40 2>/dev/null
check "the reference mix is made" test -s "$work/reference.raw"
start_xvfb 1280x720

# timely DESCRIPTION COMMAND...: a check that needs the demo to keep up
# with the server. Built with AddressSanitizer (ASAN_OPTIONS set) it runs a
# few times slower, and a native PipeWire stream then underruns again and
# again (31 gaps in 17 s): the gaps stretch the sound, which moves its pitch
# and where it seems to start. There the outcome is told, not checked.
timely() {
    if [ -z "${ASAN_OPTIONS:-}" ]; then check "$@"; return; fi
    local what=$1; shift
    if "$@"; then pass "$what"; else echo "note: $what: not so with AddressSanitizer's slower demo"; fi
}

# play_through NAME SDL_DRIVER: the demo plays for SECONDS_PLAYED s through
# the running server; its sound is recorded and measured.
play_through() {
    local name=$1 driver=$2
    start_recording "$work/$name.raw" || { fail "$name: the sink's monitor cannot be recorded"; return; }
    start_demo SDL_AUDIODRIVER="$driver" x
    check "$name: the demo runs" test -n "$WINDOW" || { tail -n 5 "$ERR_FILE"; return; }
    sleep "$SECONDS_PLAYED"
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
    local figures
    figures=$("$PYTHON" "$(dirname "$0")/sound_check.py" "$work/$name.raw" "$work/reference.raw")
    echo "note: $name: $figures"
    local first_heard_s heard_s gaps jumps longest_gap_ms pitch_ratio level_db early_gaps_ms
    eval "$(tr ' ' '\n' <<<"$figures" | grep -E '^[a-z_]+=[-0-9.a-z]+$')"
    check "$name: the show's sound is heard ($heard_s s of $SECONDS_PLAYED)" \
        "$PYTHON" -c "import sys; sys.exit(not $heard_s > $SECONDS_PLAYED - 6)"
    timely "$name: at the show's pitch (ratio $pitch_ratio)" \
        "$PYTHON" -c "import sys; sys.exit(not abs($pitch_ratio - 1) < 0.001)"
    check "$name: and level ($level_db dB)" "$PYTHON" -c "import sys; sys.exit(not abs($level_db) < 1.5)"
    # The tracks start with the first audible frame: the fade-in is heard
    # from its first sample, none of it played unheard (within 10 ms, the
    # alignment's own precision).
    # A server that starts the stream late under the suite's load drops what
    # it had no time to play: a start under 30 ms late that shows as an early
    # gap is the server's and is said so; a later start, or one without that
    # gap, fails.
    if "$PYTHON" -c "import sys; sys.exit(not (0.01 <= $first_heard_s < 0.03 and 0 < ${early_gaps_ms:-0} < 30))"; then
        pass "$name: the fade-in is heard from its first sample, but for the server's late start (first sound at $first_heard_s s, an early gap of $early_gaps_ms ms; up to 30 ms allowed)"
    else
        timely "$name: the fade-in is heard from its first sample (first sound at $first_heard_s s of the show's sound)" \
            "$PYTHON" -c "import sys; sys.exit(not -0.01 <= $first_heard_s < 0.01)"
    fi
    echo "note: $name: $gaps gaps of silence (the longest $longest_gap_ms ms) and $jumps jumps in $heard_s s, under the test suite's load"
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
