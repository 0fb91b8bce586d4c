#!/usr/bin/env bash
# The web build in three browsers, as a visitor meets it: Debian's Chromium
# (headless, software WebGL) through the DevTools protocol, Firefox ESR
# under Xvfb through WebDriver BiDi, and WebKitGTK's MiniBrowser under Xvfb
# through WebDriver classic (WebKitWebDriver; the engine of Safari), none
# with a relaxed autoplay policy. Each plays into a PulseAudio null sink of
# the test's own (WebKit through GStreamer), whose monitor is recorded.
# BROWSERS names the ones to run. The same steps and checks for each: the page loads without a
# console error and waits behind "click to start"; a real click starts the
# show and its sound; the sound is the show's (heard from the fade-in's first
# sample, at its pitch and level, without a gap, and the page's own count of
# starved quanta agrees); a screenshot shows the scroll text over the clear
# colour; a key release pauses picture and sound, and another resumes both
# where they stopped; one started at show time 70000 shows a scene; with
# ?autostart the page still waits for a click where autoplay is refused; and
# where the sound cannot start (the worklet's module missing or damaged, or
# no secure context), the show starts silent and the page says why.
# Run after scripts/build.sh (showmix, for the reference) and scripts/web.sh.
. "$(dirname "$0")/../e2e/lib.sh"
. "$(dirname "$0")/../e2e/sound_servers.sh"
. "$(dirname "$0")/browsers.sh"
WEB=${WEB_DIR:-build-web}/site
NATIVE=${NATIVE_DIR:-build}
PYTHON=/usr/bin/python3 # Debian's, with numpy
HERE=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
PLAY_SECONDS=30

# The folder to serve holds what a visitor downloads, and nothing else.
check "the site folder holds the page, its code and its data only ($(ls "$WEB" | tr '\n' ' '))" \
    test "$(ls -A "$WEB" | tr '\n' ' ')" = "index.html vrom2022-audio.js vrom2022-audio.wasm vrom2022.data vrom2022.js vrom2022.wasm "
# Firefox ESR answers a context's output latency and timestamp through its
# sound server while holding its audio graph's lock, and can deadlock the
# page against its audio thread: the page's code never asks for them.
check "the page's code never asks a context for its output latency or timestamp" \
    bash -c "! grep -Eq '\\.outputLatency|getOutputTimestamp *\\(' '$WEB/index.html' '$WEB/vrom2022.js' '$WEB/vrom2022-audio.js'"
port=$(free_port)
python3 -m http.server --bind 127.0.0.1 "$port" -d "$WEB" >"$work/http.log" 2>&1 &
HTTP_PID=$!
sites_port=$(free_port)
python3 -m http.server --bind 127.0.0.1 "$sites_port" -d "$work/sites" >"$work/sites.log" 2>&1 &
SITES_PID=$!
cleanup() {
    stop_browser
    kill $HTTP_PID $SITES_PID 2>/dev/null; wait $HTTP_PID $SITES_PID 2>/dev/null
    stop_sound_servers; stop_xvfb
}
start_xvfb 1280x800
start_pulseaudio || { fail "PulseAudio could not be started"; finish; }
trap cleanup EXIT
page="http://127.0.0.1:$port/index.html"
"$NATIVE/showmix" "$work/reference.raw" --seconds 240 >/dev/null 2>&1 ||
    fail "showmix made no reference mix"

# Software WebGL draws a frame of 262144 cubes in seconds, so the waits are
# long. The double click comes while the show is paused: Firefox's driver
# sends each click as a task of the page's, and between two of them a frame
# that takes half a second would make them two single clicks.
steps() { # steps OUT: the steps, recording the sound into OUT/sound.raw
    cat <<STEPS
viewport 960 540
wait-ready
eval overlay document.getElementById('start').textContent
eval idle vromStatus()
run date +%s.%N > $1/record.started; parecord --device=vrom.monitor --rate=48000 --channels=2 --format=float32le --raw --latency-msec=20 $1/sound.raw & echo \$! > $1/record.pid
sleep 1
click 480 270
sleep 6
screenshot intro
eval status ({show: vromStatus(), time: performance.now()})
sleep $PLAY_SECONDS
eval later ({show: vromStatus(), time: performance.now()})
key
eval paused vromStatus()
dblclick 480 270
sleep 2
eval fullscreen ({element: document.fullscreenElement ? document.fullscreenElement.id : 'none', outcome: window.vromFullscreen || 'not asked'})
sleep 2
eval stillPaused vromStatus()
key
sleep 6
eval resumed vromStatus()
run kill \$(cat $1/record.pid)
navigate $page?start=70000
wait-ready
click 480 270
sleep 12
screenshot scene
eval scene vromStatus()
navigate $page?autostart
wait-ready
sleep 3
eval autostart ({show: vromStatus(), autoplay: window.vromAutoplay || 'undecided', overlay: getComputedStyle(document.getElementById('start')).display + ' ' + document.getElementById('start').textContent})
click 480 270
sleep 8
eval autostartClick vromStatus()
STEPS
    # The page's paths when its sound cannot start: after the click the show
    # starts silent, and the "No sound" message says why.
    local failure
    echo "errors failure-pages-errors.txt" # their 404 and their module that does not compile are theirs
    for failure in missing damaged insecure; do
        cat <<STEPS
navigate $(failure_page "$failure")
wait-ready
click 480 270
sleep 8
eval nosound-$failure ({show: vromStatus(), messages: document.getElementById('messages').textContent})
STEPS
    done
}

# The same site three ways a visitor may meet it: without the audio
# worklet's module (an HTTP 404), with its engine damaged, and from an
# address that is not localhost (no secure context: no AudioWorklet). Each
# browser is told that vrom.test is this machine (WebKit through the proxy
# its pages come through); none counts it as a secure origin.
mkdir -p "$work/sites/missing" "$work/sites/damaged"
for f in "$WEB"/*; do
    name=$(basename "$f")
    [ "$name" = vrom2022-audio.js ] || ln -s "$(realpath "$f")" "$work/sites/missing/$name"
    [ "$name" = vrom2022-audio.wasm ] || ln -s "$(realpath "$f")" "$work/sites/damaged/$name"
done
head -c 5000 "$WEB/vrom2022-audio.wasm" >"$work/sites/damaged/vrom2022-audio.wasm"
failure_page() {
    case "$1" in
        missing|damaged) echo "http://127.0.0.1:$sites_port/$1/index.html" ;;
        insecure) echo "http://vrom.test:$port/index.html" ;;
    esac
}
# What each path must say.
failure_reason() {
    case "$1" in
        missing) echo "vrom2022-audio.js could not be loaded" ;;
        damaged) echo "vrom2022-audio.wasm could not be compiled" ;;
        insecure) echo "not a secure context" ;;
    esac
}

# The recording without the pause's silence (the longest run of zeros after
# the first sound), so that the music after it can be lined up with the
# music before: printed, the pause's length, where it began in the recording
# and the sound after it.
splice() { # splice RECORDING OUT
    "$PYTHON" - "$1" "$2" <<'PY'
import sys
import numpy as np
rec = np.fromfile(sys.argv[1], dtype='<f4')
rec = rec[: len(rec) // 2 * 2].reshape(-1, 2)
heard = np.flatnonzero(np.any(rec != 0, axis=1))
if len(heard) == 0:
    rec[:0].tofile(sys.argv[2]); print('pause_ms=0 pause_at_s=0 after_s=0'); sys.exit(0)
first = heard[0]
silent = np.all(rec[first:] == 0, axis=1).astype(np.int8)
edges = np.diff(np.concatenate(([0], silent, [0])))
starts, ends = np.flatnonzero(edges == 1) + first, np.flatnonzero(edges == -1) + first
if len(starts) == 0:
    rec.tofile(sys.argv[2]); print('pause_ms=0 pause_at_s=0 after_s=0'); sys.exit(0)
k = int(np.argmax(ends - starts))
np.concatenate((rec[: starts[k]], rec[ends[k]:])).tofile(sys.argv[2])
after = np.flatnonzero(np.any(rec[ends[k]:] != 0, axis=1))
print(f"pause_ms={(ends[k] - starts[k]) * 1000 / 48000:.0f} pause_at_s={starts[k] / 48000:.3f} "
      f"after_s={(after[-1] + 1 if len(after) else 0) / 48000:.2f}")
PY
}

field() { python3 -c "import json, sys; d = json.load(open(sys.argv[1])); print(eval(sys.argv[2], {}, d))" "$@"; }

# hang_report OUT: where the browser's threads are when its page stops
# answering: each thread's state and kernel wait (OUT/threads.txt), each
# process's stacks (OUT/stacks-PID.txt), and the main thread of each of
# its page processes told (one blocked in a futex wait is deadlocked; one
# running, state R, is busy).
hang_report() {
    ps -L -s "$BROWSER_PID" -o pid=,tid=,stat=,wchan:24=,time=,comm= >"$1/threads.txt" 2>/dev/null
    awk '$1 == $2 && / (Web Content|Isolated Web Co|Renderer|chromium)$/ { print "note: hung browser, main thread of process " $1 " (" $6 " " $7 " " $8 "): state " $3 ", waiting in " $4 ", cpu " $5 }' "$1/threads.txt"
    local pid
    for pid in $(ps -s "$BROWSER_PID" -o pid= 2>/dev/null); do
        timeout 60 gdb -p "$pid" -batch -ex 'thread apply all bt 8' >"$1/stacks-$pid.txt" 2>&1
    done
}

play_in() { # play_in NAME: the browser NAME's run, started by start_NAME
    local name=$1 out="$work/$1"
    mkdir -p "$out"
    steps "$out" >"$out/steps"
    local status
    # Beside it, when the whole machine stands still (see the gaps below).
    "$PYTHON" "$STALL_WATCH" "$out/stalls.txt" &
    STALL_PID=$!
    "start_$name" "$out"
    timeout 600 python3 "$HERE/browser.py" "${DRIVER[@]}" "$page" "$out/steps" "$out" >"$out/driver.log" 2>&1
    status=$?
    kill "$STALL_PID" 2>/dev/null; wait "$STALL_PID" 2>/dev/null
    [ "$status" -eq 3 ] && hang_report "$out"
    stop_browser
    [ -f "$out/record.pid" ] && kill "$(cat "$out/record.pid")" 2>/dev/null
    if [ "$status" -eq 3 ]; then
        # Firefox ESR can deadlock its page's thread against its audio
        # thread when the page asks a context for its output latency or
        # timestamp (it did, often, when the page asked for the timestamp);
        # the page never asks, and a page that stops answering fails.
        fail "$name: the page stopped answering (after $(ls "$out"/*.json 2>/dev/null | wc -l) steps' results)"
        return
    fi
    check "$name: the browser ran every step (status $status)" test -s "$out/nosound-insecure.json" ||
        { tail -n 5 "$out/driver.log"; return; }
    local failure why
    for failure in missing damaged insecure; do
        why=$(field "$out/nosound-$failure.json" "show['audio']['state']")
        check "$name: $failure audio: after the click the show starts silent ($(field "$out/nosound-$failure.json" "show['frames']") frames; $why)" \
            test "$(field "$out/nosound-$failure.json" "show['started'] and show['frames'] > 0 and show['audio']['state'].startswith('failed: ')")" = True
        check "$name:   and the \"No sound\" message says why ($(field "$out/nosound-$failure.json" "messages"))" \
            grep -Eq "No sound.*($(failure_reason "$failure"))" "$out/nosound-$failure.json"
    done
    local errors
    errors=$(cat "$out/errors.txt" 2>/dev/null)
    check "$name: the page logs no console error${errors:+: $errors}" test -z "$errors"
    check "$name: it waits behind \"click to start\" ($(cat "$out/overlay.json"))" grep -q '"click to start"' "$out/overlay.json"
    check "$name:   with the show not started before the click" grep -q '"started": false' "$out/idle.json"
    check "$name: the click starts the show ($(field "$out/status.json" "show['frames']") frames)" \
        test "$(field "$out/status.json" "show['started'] and show['frames'] > 0")" = True
    check "$name: and its sound: the AudioContext runs ($(field "$out/status.json" "show['audio']['context']") at $(field "$out/status.json" "show['sampleRate']") Hz), the worklet plays" \
        test "$(field "$out/later.json" "show['audio']['context'] == 'running' and show['audio']['quanta'] > 1000")" = True

    # The sound, as the sink played it.
    local pause_ms pause_at_s after_s first_heard_s heard_s gaps jumps longest_gap_ms pitch_ratio level_db early_gaps_ms gaps_at_s gaps_each_ms
    eval "$(splice "$out/sound.raw" "$out/spliced.raw")"
    local figures
    # A move of up to 1 ms where the pause was cut out is the splice's, not the music's.
    figures=$("$PYTHON" "$HERE/../e2e/sound_check.py" "$out/spliced.raw" "$work/reference.raw" 48)
    echo "note: $name: $figures pause_ms=$pause_ms after_s=$after_s"
    eval "$(tr ' ' '\n' <<<"$figures" | grep -E '^[a-z_]+=[-0-9.a-z,]+$')"
    # Gaps that came as the whole machine stood still are the machine's (see
    # stall_watch.py): where they lie in the recording as made, with the
    # pause put back, against the watcher's stalls.
    local at_recorded unexplained_gaps unexplained_ms unexplained_longest_ms explained_gaps
    at_recorded=$("$PYTHON" -c "import sys; a = sys.argv[1]; print(a if a == '-' else ','.join(f'{t + ($pause_ms / 1000 if t >= $pause_at_s else 0):.3f}' for t in map(float, a.split(','))))" "$gaps_at_s")
    explain_gaps "$name" "$out/stalls.txt" "$(cat "$out/record.started" 2>/dev/null || echo 0)" "$at_recorded" "$gaps_each_ms"
    check "$name: the show's sound is heard ($heard_s s)" \
        "$PYTHON" -c "import sys; sys.exit(not $heard_s > $PLAY_SECONDS)"
    check "$name:   from the fade-in's first sample ($first_heard_s s, give or take the $early_gaps_ms ms of gaps before the music is lined up)" \
        "$PYTHON" -c "import sys; sys.exit(not -0.01 <= $first_heard_s < 0.01 + $early_gaps_ms / 1000)"
    check "$name:   at the show's pitch (ratio $pitch_ratio against showmix)" \
        "$PYTHON" -c "import sys; sys.exit(not abs($pitch_ratio - 1) < 0.001)"
    check "$name:   and level ($level_db dB)" "$PYTHON" -c "import sys; sys.exit(not abs($level_db) < 1.5)"
    local starved
    starved=$(field "$out/resumed.json" "audio['starved']")
    # The goal is no gap at all; the worklet itself never starves (its own
    # count, and the node test). Under the test's load the software WebGL
    # takes every core, and the browser's own output may then underrun now
    # and then (Chromium: a few of 20-50 ms in 80 s; once in sixteen runs
    # one of 350 ms, with software WebGL at 0.17 frames a second, counted
    # by the browser's own playbackStats, with no stall of the machine).
    # Allowed: three, 400 ms together, each counted by the page where the
    # browser tells, and no jump in the music they do not explain. A gap of
    # 100 ms or more is listed in the summary.
    check "$name:   without a gap to speak of ($gaps, the longest $longest_gap_ms ms; $explained_gaps as the machine stood still; in $heard_s s at $(field "$out/later.json" "show['frames']") frames)" \
        "$PYTHON" -c "import sys; sys.exit(not ($unexplained_gaps <= 3 and $unexplained_ms <= 400))"
    "$PYTHON" -c "import sys; sys.exit(not ($unexplained_longest_ms >= 100))" &&
        echo "left out: $name: a gap of $unexplained_longest_ms ms ($unexplained_gaps in all, $unexplained_ms ms together), the browser's output starved with the picture taking both cores"
    # Underruns after the worklet as the browser tells them or the
    # worklet's clock shows them, whichever saw more (Chromium), one or
    # more for each gap; or, where the browser tells none (Firefox), as the
    # clock shows them: one for each half second with a gap of 3 ms or
    # more, and none without.
    if [ "$(field "$out/resumed.json" "audio['outputUnderrunsFrom']")" = browser ]; then
        # Short gaps that neither count saw came after the browser's
        # output, in the sound server, and too short for the clock. Seen
        # in Chromium before the clock's count was taken too: one of 12 ms
        # (three times), and in one clean-clone run two, of 12 ms (a second
        # into the music) and 23 ms, with none counted. Two at most, each
        # under 30 ms, are allowed, and the summary lists them.
        # Those of a stall of the whole machine are left out here too: the
        # browser need not see a stall that its own output's buffer spans.
        check "$name:   and the page's own count of starved quanta has each of them ($starved)" \
            "$PYTHON" -c "import sys; sys.exit(not ($starved >= $unexplained_gaps or ($unexplained_gaps - $starved <= 2 and $unexplained_longest_ms < 30)))"
        "$PYTHON" -c "import sys; sys.exit(not ($starved < $unexplained_gaps))" &&
            echo "left out: $name: $(($unexplained_gaps - $starved)) short gap(s) the browser did not count, the longest ${unexplained_longest_ms} ms (after its output, in the sound server)"
    else
        # The clock's count is a guess from its lag, off by a little either
        # way. It shows a gap only where the browser's audio thread fell
        # behind; WebKitGTK's output runs on after that thread, through
        # GStreamer into the server, and a gap there moves no clock the page
        # can read (in 3 of 10 runs in a row: one gap of 20 to 56 ms, the
        # clock's count 0). And a late audio thread whose lateness the
        # buffer after it took up moves the clock without a gap (in a
        # clean-clone run: the count 1, no gap recorded). A count within two
        # of the gaps heard passes, and the summary lists the difference; a
        # count that runs away from them (a gap every half second, say) fails.
        check "$name:   and the page's own count of starved quanta agrees ($starved, $gaps heard)" \
            "$PYTHON" -c "import sys; sys.exit(not abs($starved - $gaps) <= 2)"
        [ "$starved" -ne "$gaps" ] &&
            echo "left out: $name: the page counted $starved starved quanta for $gaps gap(s) heard, the longest ${longest_gap_ms} ms (its clock cannot see every gap after its audio thread, nor tell every late quantum the buffer after it took up)"
    fi
    check "$name: a key release pauses the show (paused $(field "$out/paused.json" "paused"))" \
        test "$(field "$out/paused.json" "paused")" = True
    check "$name:   its clock and frames stand still ($(field "$out/paused.json" "frames") then $(field "$out/stillPaused.json" "frames") frames)" \
        test "$(field "$out/paused.json" "(frames, showTime)")" = "$(field "$out/stillPaused.json" "(frames, showTime)")"
    # The delays from the frame to the ear include the browser's own output
    # latency (Firefox ESR: 30-50 ms, whatever the page asks); the limits are
    # for what the demo adds to it: the message's way to the audio thread,
    # the quantum it renders next and the fade.
    local pause_wait volume_wait latency
    pause_wait=$(field "$out/resumed.json" "round(audio['pauseWaitMs'], 1)")
    volume_wait=$(field "$out/resumed.json" "round(audio['volumeWaitMs'], 1)")
    latency=$(field "$out/resumed.json" "round(audio['latencyMs'], 1)")
    check "$name:   and the sound is silent within 50 ms ($pause_wait ms, and the output's $latency ms to the ear), for the pause (${pause_ms} ms of silence)" \
        "$PYTHON" -c "import sys; sys.exit(not (0 < $pause_wait < 50 and 3500 < $pause_ms < 15000))"
    check "$name: another resumes it ($(field "$out/resumed.json" "frames") frames)" \
        test "$(field "$out/resumed.json" "not paused and frames > $(field "$out/stillPaused.json" "frames")")" = True
    check "$name:   and the music goes on where it stopped (${after_s} s after the pause, $jumps jumps, $gaps gaps)" \
        "$PYTHON" -c "import sys; sys.exit(not ($after_s > 3 and $jumps <= $gaps))"
    # A wait of 0 ms is one taken within the millisecond it was posted.
    check "$name: a volume change is heard within 100 ms of its frame (at most $volume_wait ms of $(field "$out/resumed.json" "audio['volumeChanges']") changes, and the output's $latency ms)" \
        "$PYTHON" -c "import sys; sys.exit(not ($(field "$out/resumed.json" "audio['volumeChanges']") > 0 and 0 <= $volume_wait < 100))"
    echo "note: $name: the music's start reached the audio thread $(field "$out/resumed.json" "audio['startWaitMs']") ms after its frame"
    echo "note: $name: to the ear, pause to silence $(field "$out/resumed.json" "round(audio['pauseDelayMs'], 1)") ms, volume change at most $(field "$out/resumed.json" "round(audio['volumeDelayMs'], 1)") ms, the context's own latency $latency ms$([ "$(field "$out/resumed.json" "audio['outputUnderrunsFrom']")" = browser ] || echo " (its base latency: this browser tells its output's only when asked, which the page never does)")"
    # A browser may refuse full screen (headless Chromium: "Permissions
    # check failed"); the page must have asked, and a refusal leave it running.
    check "$name: a double click asks for the canvas in full screen ($(cat "$out/fullscreen.json"))" \
        test "$(field "$out/fullscreen.json" "element == 'canvas' or outcome.startswith('refused')")" = True
    local gold background colours
    gold=$(gold_pixels "$out/intro.png")
    check "$name: a screenshot shows the scroll text ($gold gold pixels)" test "${gold:-0}" -gt 200
    background=$(convert "$out/intro.png" -format "%[pixel:p{5,270}]" info: 2>/dev/null)
    check "$name:   over the clear colour ($background)" bash -c "[[ '$background' != 'srgb(0,0,0)' && '$background' != 'black' ]]"
    colours=$(convert "$out/scene.png" -format %k info: 2>/dev/null)
    check "$name: started at show time 70000 it shows a scene ($colours colours, T = $(field "$out/scene.json" "showTime"))" \
        test "${colours:-0}" -gt 300 -a "$(field "$out/scene.json" "showTime >= 70000")" = True
    # ?autostart with the browser's own autoplay policy: where it refuses
    # sound without a gesture the page still says "click to start" and the
    # click starts show and sound; where it allows it, both start at once.
    local autoplay
    autoplay=$(field "$out/autostart.json" "autoplay")
    echo "note: $name's autoplay policy: $autoplay"
    if [ "$autoplay" = refused ]; then
        check "$name: ?autostart refused: the page says \"click to start\" ($(field "$out/autostart.json" "overlay"))" \
            test "$(field "$out/autostart.json" "overlay == 'flex click to start' and not show['started']")" = True
        check "$name:   and the click starts the show and its sound ($(field "$out/autostartClick.json" "audio['context']"))" \
            test "$(field "$out/autostartClick.json" "started and audio['context'] == 'running' and audio['quanta'] > 0")" = True
    else
        check "$name: ?autostart allowed: the show starts with its sound ($autoplay)" \
            test "$(field "$out/autostartClick.json" "'$autoplay' == 'allowed' and started and audio['context'] == 'running'")" = True
    fi
    local fps
    fps=$(python3 -c "
import json; a = json.load(open('$out/status.json')); b = json.load(open('$out/later.json'))
print('%.2f' % ((b['show']['frames'] - a['show']['frames']) * 1000 / (b['time'] - a['time'])))")
    echo "note: $name with software WebGL draws $fps frames a second at 960 x 540"
}

for browser in ${BROWSERS:-chromium firefox webkit}; do play_in "$browser"; done
[ "$failures" -eq 0 ] && rm -rf "$work" || echo "screenshots, recordings and logs kept in $work"
finish
