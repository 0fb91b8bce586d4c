#!/usr/bin/env bash
# sound_bench.sh [SECONDS] - the live demo's sound on this machine, as a
# listener hears it, on every desktop path (a benchmark: it prints a table,
# it asserts nothing):
#   PulseAudio       SDL's pulseaudio driver into PulseAudio 16
#   PipeWire         SDL's own pipewire driver
#   pipewire-pulse   SDL's pulseaudio driver into PipeWire's PulseAudio server
#   Wine (WASAPI)    the Windows build under Wine, into PulseAudio (when
#                    build-win/ exists)
#   Chromium, Firefox ESR, WebKitGTK
#                    the page (build-web/site, when it exists) in each
#                    browser, as tests/web/browser_test.sh drives it, into
#                    PulseAudio
# each in two conditions: as it is (software GL: Mesa's llvmpipe takes every
# core it can), and with one core kept busy by another program (stress-ng
# --cpu 1, a viewer's machine doing something else). Each run plays SECONDS
# (default 60) of the show from its start, recorded from the sink's monitor
# and measured against the show's offline mix (tests/e2e/sound_check.py).
#
# Columns: gaps a minute (runs of 1 ms or more of digital silence inside the
# sound), the longest gap, the delay to the ear (the stream's latency as the
# sound server reports it: its buffer and the sink's; for a page, plus its
# audio context's own latency as the page reports it), and the frames a
# second the picture kept (VROM_STATS, the page's own count; the Windows
# build is not counted: "-"). A page's run starts at the click that starts
# its show, after the page has loaded.
#
# Run from the repository root after the test command's build (build/, and
# build-win/ for the Wine row, build-web/ for the browsers'). DEMO, SHOWMIX,
# BUILD_WIN and WEB_SITE may name others;
# ONLY (a regular expression) keeps the paths whose names match it.
set -uo pipefail
cd "$(dirname "$0")/.."
SECONDS_PLAYED=${1:-60}
# Two passes, each in the session it stands for:
#   the Linux paths as a viewer's desktop session runs them: no privilege to
#   raise a thread's priority (no CAP_SYS_NICE, a nice limit of 0, no rtkit),
#   for the demo and the sound servers alike, even when this runs as root;
#   the Windows build under Wine twice: as Wine 8 runs it (every thread at
#   the normal niceness, whatever priority Windows was asked for), and with
#   the priorities applied as Windows' scheduler would
#   (tests/windows/windows_scheduling.sh).
case "${2:-}" in
    linux | wine) pass=$2 ;;
    *)
        # When the whole machine stands still, watched from here, where a
        # thread may still be real-time (tests/e2e/stall_watch.py).
        export BENCH_STALL_FILE
        BENCH_STALL_FILE=$(mktemp)
        /usr/bin/python3 tests/e2e/stall_watch.py "$BENCH_STALL_FILE" &
        watcher=$!
        setpriv --bounding-set=-sys_nice --inh-caps=-sys_nice bash -c 'ulimit -e 0 && exec bash "$0" "$1" linux' \
            "$0" "$SECONDS_PLAYED"
        [ -x "${BUILD_WIN:-build-win}/vrom2022.exe" ] && bash "$0" "$SECONDS_PLAYED" wine
        kill "$watcher"
        rm -f "$BENCH_STALL_FILE"
        exit 0 ;;
esac
. tests/e2e/lib.sh
. tests/e2e/sound_servers.sh
. tests/web/browsers.sh
SHOWMIX=${SHOWMIX:-./build/showmix}
. tests/windows/windows_scheduling.sh
BUILD_WIN=${BUILD_WIN:-$PWD/build-win}
work=$(mktemp -d)
"$SHOWMIX" "$work/reference.raw" --seconds $((SECONDS_PLAYED + 20)) 2>/dev/null
start_xvfb 1280x720
rows=()

# latency_ms [LISTING]: the demo's stream's buffer and sink latency, as the
# server tells them (now, or in a listing of pactl list sink-inputs).
latency_ms() {
    { if [ -n "${1:-}" ]; then cat "$1"; else pactl list sink-inputs 2>/dev/null; fi; } | tr -d '\t' | awk '
        /^Buffer Latency: / {b = $3} /^Sink Latency: / {s = $3}
        /node.latency = "/ {split($3, q, "[\"/]"); if (q[3] > 0) n = q[2] * 1e6 / q[3]}
        END {t = b + s; if (t == 0 && n > 0) t = 2 * n; printf "%.0f", t / 1000}'
}

# one NAME CONDITION COMMAND...: plays the demo (COMMAND starts it) and adds a row.
one() {
    local name=$1 condition=$2; shift 2
    [[ -z ${ONLY:-} || $name =~ $ONLY ]] || return 0
    local load=""
    if [ "$condition" = "one core busy" ]; then
        stress-ng --cpu 1 --quiet >/dev/null 2>&1 &
        load=$!
    fi
    start_recording "$work/rec.raw" || { rows+=("$name|$condition|no recording|||"); return; }
    "$@"
    sleep 5
    local latency fps
    latency=$(latency_ms)
    sleep $((SECONDS_PLAYED - 5))
    fps=$(grep -o '^stats: [0-9.]* fps' "$work/demo.err" 2>/dev/null | awk '{s += $2; n++} END {if (n) printf "%.2f", s / n; else print "-"}')
    stop_demo
    sleep 0.3
    stop_recording
    if [ -n "$load" ]; then kill "$load"; wait "$load" 2>/dev/null; fi # stress-ng ends its workers
    local figures gaps longest heard
    figures=$("$PYTHON" "$SOUND_CHECK" "$work/rec.raw" "$work/reference.raw") # sound_servers.sh names both
    gaps=$(sed -n 's/.*\bgaps=\([0-9]*\).*/\1/p' <<<"$figures")
    longest=$(sed -n 's/.*longest_gap_ms=\([0-9]*\).*/\1/p' <<<"$figures")
    heard=$(sed -n 's/.*heard_s=\([0-9.]*\).*/\1/p' <<<"$figures")
    local per_minute
    per_minute=$(awk -v g="$gaps" -v s="$heard" 'BEGIN {if (s > 0) printf "%.1f", g * 60 / s; else print "-"}')
    rows+=("$name|$condition|$per_minute|${longest} ms|${latency} ms|$fps")
    echo "$name, $condition: $figures, latency ${latency} ms, $fps fps"
    # The gaps stay in the row (a viewer hears them all); which of them came
    # as the whole machine stood still is told beside it.
    "$PYTHON" "$STALL_WATCH" --explain "${BENCH_STALL_FILE:-$STALL_FILE}" "$RECORD_STARTED" \
        "$(sed -n 's/.*gaps_at_s=\([^ ]*\).*/\1/p' <<<"$figures")" "$(sed -n 's/.*gaps_each_ms=\([^ ]*\).*/\1/p' <<<"$figures")" \
        "$((SECONDS_PLAYED + 5))" | sed "s/^/$name, $condition: /"
}

linux_demo() { # linux_demo DRIVER
    ( exec env SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER="$1" VROM_STATS=1 "${DEMO:-./build/vrom2022}" x \
        >/dev/null 2>"$work/demo.err" ) &
    DEMO_PID=$!
}
wine_demo() {
    export WINEPREFIX=$work/wine WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    [ -d "$WINEPREFIX" ] || { wineboot -i >/dev/null 2>&1; wineserver -w; }
    : >"$work/demo.err"
    ( exec wine "$BUILD_WIN/windows_env.exe" "$BUILD_WIN/vrom2022.exe" x >/dev/null 2>&1 ) &
    DEMO_PID=$!
}
wine_demo_as_windows() {
    wine_demo
    schedule_as_windows
}
stop_demo() {
    kill -TERM "$DEMO_PID" 2>/dev/null
    wait_exit 30
    [ -n "${WINEPREFIX:-}" ] && wineserver -k 2>/dev/null
    unset WINEPREFIX
}

# one_page BROWSER NAME CONDITION: the page in BROWSER (tests/web/browsers.sh),
# from the click that starts its show, and a row.
WEB_SITE=${WEB_SITE:-build-web/site}
one_page() {
    local browser=$1 name=$2 condition=$3
    [[ -z ${ONLY:-} || $name =~ $ONLY ]] || return 0
    [ -f "$WEB_SITE/index.html" ] || return 0
    local out=$work/$browser load=""
    rm -rf "$out"
    mkdir -p "$out"
    if [ "$condition" = "one core busy" ]; then
        stress-ng --cpu 1 --quiet >/dev/null 2>&1 &
        load=$!
    fi
    local port
    port=$(free_port)
    python3 -m http.server --bind 127.0.0.1 "$port" -d "$WEB_SITE" >/dev/null 2>&1 &
    local http=$!
    cat >"$out/steps" <<STEPS
viewport 960 540
wait-ready
run date +%s.%N > $out/record.started; parecord --device=vrom.monitor --rate=48000 --channels=2 --format=float32le --raw --latency-msec=20 $out/rec.raw & echo \$! > $out/record.pid
sleep 1
click 480 270
sleep 5
eval start ({show: vromStatus(), time: performance.now()})
run pactl list sink-inputs > $out/inputs.txt
sleep $((SECONDS_PLAYED - 5))
eval end ({show: vromStatus(), time: performance.now()})
run kill \$(cat $out/record.pid)
STEPS
    "start_$browser" "$out"
    timeout $((SECONDS_PLAYED + 300)) python3 tests/web/browser.py "${DRIVER[@]}" "http://127.0.0.1:$port/index.html" \
        "$out/steps" "$out" >"$out/driver.log" 2>&1
    stop_browser
    [ -f "$out/record.pid" ] && kill "$(cat "$out/record.pid")" 2>/dev/null
    kill "$http" 2>/dev/null; wait "$http" 2>/dev/null
    if [ -n "$load" ]; then kill "$load"; wait "$load" 2>/dev/null; fi
    if [ ! -s "$out/end.json" ]; then
        rows+=("$name|$condition|the page did not play (see $out)|||")
        echo "$name, $condition: the page did not play: $(tail -n 1 "$out/driver.log")"
        return
    fi
    local figures gaps longest heard per_minute latency fps
    figures=$("$PYTHON" "$SOUND_CHECK" "$out/rec.raw" "$work/reference.raw")
    gaps=$(sed -n 's/.*\bgaps=\([0-9]*\).*/\1/p' <<<"$figures")
    longest=$(sed -n 's/.*longest_gap_ms=\([0-9]*\).*/\1/p' <<<"$figures")
    heard=$(sed -n 's/.*heard_s=\([0-9.]*\).*/\1/p' <<<"$figures")
    per_minute=$(awk -v g="$gaps" -v s="$heard" 'BEGIN {if (s > 0) printf "%.1f", g * 60 / s; else print "-"}')
    read -r latency fps < <(python3 - "$out/start.json" "$out/end.json" "$(latency_ms "$out/inputs.txt")" <<'PY'
import json, sys
a, b = (json.load(open(f)) for f in sys.argv[1:3])
context_ms = b['show']['audio']['latencyMs']
print('%.0f %.2f' % (float(sys.argv[3] or 0) + context_ms,
                     (b['show']['frames'] - a['show']['frames']) * 1000 / (b['time'] - a['time'])))
PY
)
    rows+=("$name|$condition|$per_minute|${longest} ms|${latency} ms|$fps")
    echo "$name, $condition: $figures, latency ${latency} ms, $fps fps"
    # The gaps stay in the row (a viewer hears them all); which of them came
    # as the whole machine stood still is told beside it.
    "$PYTHON" "$STALL_WATCH" --explain "${BENCH_STALL_FILE:-/dev/null}" "$(cat "$out/record.started" 2>/dev/null || echo 0)" \
        "$(sed -n 's/.*gaps_at_s=\([^ ]*\).*/\1/p' <<<"$figures")" "$(sed -n 's/.*gaps_each_ms=\([^ ]*\).*/\1/p' <<<"$figures")" \
        "$((SECONDS_PLAYED + 5))" | sed "s/^/$name, $condition: /"
}

for condition in "as it is" "one core busy"; do
    start_pulseaudio >/dev/null || exit 1
    if [ "$pass" = wine ]; then
        one "Wine (WASAPI) into PulseAudio" "$condition" wine_demo
        one "Wine (WASAPI), Windows' priorities" "$condition" wine_demo_as_windows
        stop_sound_servers
        continue
    fi
    one "PulseAudio" "$condition" linux_demo pulseaudio
    stop_sound_servers
    start_pipewire >/dev/null || exit 1
    one "PipeWire" "$condition" linux_demo pipewire
    one "pipewire-pulse" "$condition" linux_demo pulseaudio
    stop_sound_servers
    start_pulseaudio >/dev/null || exit 1
    one_page chromium "Chromium into PulseAudio" "$condition"
    one_page firefox "Firefox ESR into PulseAudio" "$condition"
    one_page webkit "WebKitGTK into PulseAudio" "$condition"
    stop_sound_servers
done
stop_xvfb

{
    echo "path|condition|gaps a minute|longest gap|delay to the ear|frames a second"
    printf '%s\n' "${rows[@]}"
} | column -t -s '|'
rm -rf "$work"
