# sound_servers.sh - private sound servers for the end-to-end tests, sourced
# after lib.sh. Each runs in a runtime folder of its own (XDG_RUNTIME_DIR),
# speaks only on a unix socket there, and plays into a null sink at 48000 Hz,
# whose monitor the tests record. Stopped when the test exits.

PYTHON=/usr/bin/python3 # Debian's, with numpy

# start_pulseaudio: PulseAudio 16 with one null sink "vrom" at 48000 Hz.
# Exports XDG_RUNTIME_DIR and PULSE_SERVER.
start_pulseaudio() {
    SOUND_RUNTIME=$(mktemp -d)
    export XDG_RUNTIME_DIR=$SOUND_RUNTIME
    mkdir -p "$SOUND_RUNTIME/pulse"
    export PULSE_SERVER=unix:$SOUND_RUNTIME/pulse/native
    pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no -F /dev/null \
        --load="module-native-protocol-unix socket=$SOUND_RUNTIME/pulse/native auth-anonymous=1" \
        --load="module-null-sink sink_name=vrom rate=48000 channels=2" \
        >"$SOUND_RUNTIME/server.log" 2>&1 &
    SOUND_PIDS=$!
    trap 'stop_sound_servers; stop_xvfb' EXIT
    local i
    for i in $(seq 1 100); do
        pactl info >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    echo "PulseAudio did not start:"; tail -n 5 "$SOUND_RUNTIME/server.log"; return 1
}

# start_pipewire: PipeWire with WirePlumber and pipewire-pulse on a D-Bus
# session bus of their own, and a null sink "vrom" at 48000 Hz (the graph
# runs at 48000 Hz). Exports XDG_RUNTIME_DIR, PULSE_SERVER and
# DBUS_SESSION_BUS_ADDRESS.
start_pipewire() {
    SOUND_RUNTIME=$(mktemp -d)
    export XDG_RUNTIME_DIR=$SOUND_RUNTIME
    chmod 700 "$SOUND_RUNTIME"
    mkdir -p "$SOUND_RUNTIME/config/pipewire/pipewire.conf.d"
    cat >"$SOUND_RUNTIME/config/pipewire/pipewire.conf.d/vrom.conf" <<'CONF'
context.properties = { default.clock.rate = 48000  default.clock.allowed-rates = [ 48000 ] }
context.objects = [
    { factory = adapter
      args = { factory.name = support.null-audio-sink  node.name = "vrom"  media.class = "Audio/Sink"
               audio.position = [ FL FR ]  audio.rate = 48000  object.linger = true
               monitor.channel-volumes = true } }
]
CONF
    export XDG_CONFIG_HOME=$SOUND_RUNTIME/config
    export PULSE_SERVER=unix:$SOUND_RUNTIME/pulse/native
    dbus-daemon --session --fork --nopidfile --address="unix:path=$SOUND_RUNTIME/bus" --print-pid >"$SOUND_RUNTIME/dbus.pid"
    export DBUS_SESSION_BUS_ADDRESS=unix:path=$SOUND_RUNTIME/bus
    SOUND_PIDS=$(cat "$SOUND_RUNTIME/dbus.pid")
    pipewire >"$SOUND_RUNTIME/pipewire.log" 2>&1 &
    SOUND_PIDS="$SOUND_PIDS $!"
    sleep 0.5
    wireplumber >"$SOUND_RUNTIME/wireplumber.log" 2>&1 &
    SOUND_PIDS="$SOUND_PIDS $!"
    pipewire-pulse >"$SOUND_RUNTIME/pipewire-pulse.log" 2>&1 &
    SOUND_PIDS="$SOUND_PIDS $!"
    trap 'stop_sound_servers; stop_xvfb' EXIT
    # The sink exists as soon as PipeWire runs, but streams are linked only
    # once WirePlumber is up: it then makes "vrom" the default sink. Until
    # then a new stream waits, and after 30 s fails ("Stream error: Timeout").
    local i
    for i in $(seq 1 300); do
        pactl info 2>/dev/null | grep -qx "Default Sink: vrom" && return 0
        sleep 0.1
    done
    echo "PipeWire did not start (no default sink after 30 s):"; tail -n 5 "$SOUND_RUNTIME"/*.log; return 1
}

stop_sound_servers() {
    [ -n "${RECORD_PID:-}" ] && kill "$RECORD_PID" 2>/dev/null
    [ -n "${STALL_PID:-}" ] && kill "$STALL_PID" 2>/dev/null
    local pid
    for pid in ${SOUND_PIDS:-}; do kill "$pid" 2>/dev/null; done
    for pid in ${SOUND_PIDS:-}; do wait "$pid" 2>/dev/null; done
    SOUND_PIDS=
    [ -n "${SOUND_RUNTIME:-}" ] && rm -rf "$SOUND_RUNTIME"
    SOUND_RUNTIME=
    return 0
}

# start_recording FILE: records the sink's monitor as raw 32-bit float
# stereo at 48000 Hz (RECORD_PID). Returns once the recording has data: the
# monitor gives samples (silence until something plays) as soon as the
# stream runs. A server that has just started may refuse or stall the first
# recording stream while its session manager settles, so a recorder that
# ends, or has no data after 10 s, is started again: five tries in all.
# The recorder asks for 100 ms of latency, no less than the demo's own
# buffer: PipeWire runs its whole graph at the smallest latency any stream
# asks for, and a recorder asking for 20 ms made the demo's stream run in
# 512-frame quanta (10.7 ms) instead of the 2048 it asks for, which only a
# recording would do to a viewer's desktop.
# Beside the recording, stall_watch.py notes when the whole machine stood
# still (STALL_FILE: FILE.stalls); RECORD_STARTED is the wall clock as the
# recorder that made FILE was started.
STALL_WATCH=$(dirname "${BASH_SOURCE[0]}")/stall_watch.py
start_recording() {
    local attempt i
    STALL_FILE=$1.stalls
    "$PYTHON" "$STALL_WATCH" "$STALL_FILE" &
    STALL_PID=$!
    for attempt in 1 2 3 4 5; do
        rm -f "$1"
        RECORD_STARTED=$EPOCHREALTIME
        parecord --device=vrom.monitor --rate=48000 --channels=2 --format=float32le --raw --latency-msec=100 "$1" &
        RECORD_PID=$!
        for i in $(seq 1 100); do
            sleep 0.1
            kill -0 "$RECORD_PID" 2>/dev/null || break
            [ -s "$1" ] && return 0
        done
        kill "$RECORD_PID" 2>/dev/null; wait "$RECORD_PID" 2>/dev/null
        echo "note: the recording did not start (attempt $attempt)" >&2
    done
    RECORD_PID=
    return 1
}
stop_recording() {
    kill "$RECORD_PID" 2>/dev/null; wait "$RECORD_PID" 2>/dev/null
    RECORD_PID=
    kill "${STALL_PID:-}" 2>/dev/null; wait "${STALL_PID:-}" 2>/dev/null
    STALL_PID=
}

# check_recording NAME RECORDING REFERENCE SECONDS [TOTAL_MS LONGEST_MS]:
# what the sink's monitor recorded while the demo played for SECONDS from its
# first frame, against the show's offline mix (showmix's raw output from
# show time 0): the sound is there, at the show's pitch and level, from the
# fade-in's start, without a gap or a jump; or, where the caller allows
# them, with gaps of at most TOTAL_MS ms together, each shorter than
# LONGEST_MS, and no jump beside them.
SOUND_CHECK=$(dirname "${BASH_SOURCE[0]}")/sound_check.py

# explain_gaps NAME STALLS STARTED GAPS_AT_S GAPS_EACH_MS: which of a
# recording's gaps came as the whole machine stood still (stall_watch.py
# --explain, on the watcher's notes STALLS and the recording's start, wall
# clock STARTED). Sets the caller's unexplained_gaps, unexplained_ms,
# unexplained_longest_ms and explained_gaps; prints a note of the stalls and
# a "left out" line for each gap they explain.
explain_gaps() {
    local name=$1 explained fields stalls longest_stall_ms watched where
    explained=$("$PYTHON" "$STALL_WATCH" --explain "$2" "$3" "$4" "$5")
    fields=$(head -n 1 <<<"$explained" | tr ' ' '\n')
    eval "$(grep -E '^[a-z_]+=[0-9]+$' <<<"$fields")"
    where=$(sed -n 's/^stalls_at=//p' <<<"$fields")
    if [ "$watched" -eq 1 ]; then
        [ "$where" = - ] && where= || where=" (each until, in the recording: ${where//,/, })"
        echo "note: $name: the machine stood still $stalls time(s) for 20 ms or more, at most $longest_stall_ms ms$where"
    else
        echo "note: $name: whether the machine stood still is not known (the watcher could not run in real time); no gap is left out for it"
    fi
    tail -n +2 <<<"$explained" | sed "s/^/left out: $name: /"
}
check_recording() {
    local name=$1 played=$4 allowed_total_ms=${5:-0} allowed_longest_ms=${6:-0}
    local figures
    figures=$("$PYTHON" "$SOUND_CHECK" "$2" "$3")
    echo "$name: $figures"
    local first_heard_s heard_s gaps jumps longest_gap_ms pitch_ratio level_db early_gaps_ms start_level_db gaps_ms gaps_at_s gaps_each_ms
    eval "$(tr ' ' '\n' <<<"$figures" | grep -E '^[a-z_]+=[-0-9.a-z,]+$')"
    check "$name: the show's sound is heard ($heard_s s of $played)" \
        "$PYTHON" -c "import sys; sys.exit(not $heard_s > $played - 6)"
    check "$name: at the show's pitch (ratio $pitch_ratio)" \
        "$PYTHON" -c "import sys; sys.exit(not abs($pitch_ratio - 1) < 0.001)"
    check "$name: and level ($level_db dB)" "$PYTHON" -c "import sys; sys.exit(not abs($level_db) < 1.5)"
    # What a listener hears of the start: the fade-in rising from silence.
    # A stream the server starts late loses a few milliseconds of the
    # fade-in's first, silent blocks, which nobody hears; one that lost the
    # fade-in would begin in the music, loud.
    check "$name: the fade-in is heard from silence (the first sound heard at $first_heard_s s of the show's sound, $start_level_db dB)" \
        "$PYTHON" -c "import sys; sys.exit(not $start_level_db < -30)"
    # Gaps while the whole machine stood still are the machine's: this
    # virtual machine's host now and then gives it no time at all for 80 to
    # 150 ms (seen once in two to four minutes, every thread late alike, the
    # sound servers' own real-time ones too), longer than a PipeWire quantum.
    # They are listed, and the rest are judged.
    local unexplained_gaps unexplained_ms unexplained_longest_ms explained_gaps
    explain_gaps "$name" "${STALL_FILE:-/dev/null}" "${RECORD_STARTED:-0}" "$gaps_at_s" "$gaps_each_ms"
    if [ "$allowed_total_ms" -eq 0 ]; then
        check "$name: without a gap ($gaps, the longest $longest_gap_ms ms; $explained_gaps as the machine stood still) or a jump ($jumps) in $heard_s s" \
            test "$unexplained_gaps" -eq 0 -a "$jumps" -le "$explained_gaps"
    else
        check "$name: gaps of at most $allowed_total_ms ms together, each under $allowed_longest_ms ms ($gaps: $gaps_ms ms, the longest $longest_gap_ms ms; $explained_gaps as the machine stood still; $jumps jumps) in $heard_s s" \
            "$PYTHON" -c "import sys; sys.exit(not ($unexplained_ms <= $allowed_total_ms and $unexplained_longest_ms < $allowed_longest_ms and $jumps <= $gaps))"
    fi
}
