#!/usr/bin/env bash
# The Windows programs under Wine, as a user meets them, against the Linux
# build of the same sources:
#   - vromcap.exe, voxeldump.exe and murmelrender.exe write the same bytes as
#     their Linux twins, into and from folders whose names are not ASCII;
#     vromcap.exe's --pipe is binary, its --video runs the ffmpeg.exe on PATH
#     (the tests' stand-in) or says there is none;
#   - the demo ends with status 0 on closing its window;
#   - a GL below 3.3 ends it with status -1 after a box that says why;
#   - a damaged shader shows its MessageBoxA reports, dismissed with xdotool;
#   - every tool writes twice onto one name, its --help answers, and its
#     paths may hold spaces, quotes and a trailing backslash; vromcap's hint
#     is a command cmd takes; --pipe to NUL is taken;
#   - every program carries the icon; the zip runs from a non-ASCII folder.
# Every program sees a Windows session's environment (wine.sh).
# (show_test.sh looks at the show itself, sound_test.sh listens,
# install_test.sh follows an install from its start to its removal.)
. "$(dirname "$0")/../e2e/lib.sh"
. "$(dirname "$0")/wine.sh"

start_xvfb 1280x720
start_wine

# The zip, unpacked (as Explorer would) into a folder whose name is not ASCII.
unpack_zip "$work/Zoë 日本"
app=$APP
check "the zip holds the programs, SDL2.dll and the assets" \
    test -f "$app/vrom2022.exe" -a -f "$app/vromcap.exe" -a -f "$app/SDL2.dll" -a -f "$app/assets/knot.fs"

# ---- the tools: the same bytes as on Linux --------------------------------------
(cd "$ELSEWHERE" && win SDL_AUDIODRIVER=dummy "$app/vromcap.exe" --size 160x90 --frames 3 --start 30000 \
    "$work/Zoë/日本" >"$work/cap-win.out" 2>&1)
status=$?
(cd "$ROOT" && SDL_AUDIODRIVER=dummy "$BUILD/vromcap" --size 160x90 --frames 3 --start 30000 "$work/linux-cap" \
    >"$work/cap-linux.out" 2>&1)
check "vromcap.exe, started in another folder, writes into a non-ASCII folder (status $status)" \
    test "$status" -eq 0 -a -f "$work/Zoë/日本/audio.wav"
for f in frame_000000.png frame_000001.png frame_000002.png audio.wav; do
    check "vromcap.exe's $f is byte-identical to the Linux vromcap's" cmp -s "$work/Zoë/日本/$f" "$work/linux-cap/$f"
done
[ "$status" -eq 0 ] || cat "$work/cap-win.out"

# --pipe: the frames on standard output, the same bytes as on Linux. (The
# show's colours hold no 0x0A byte, which text mode would turn into 0x0D
# 0x0A: platform_test checks that standard output is binary.)
(cd "$ELSEWHERE" && win SDL_AUDIODRIVER=dummy "$app/vromcap.exe" --size 160x90 --frames 3 --start 30000 \
    --pipe "$work/pipe-win" >"$work/pipe-win.raw" 2>/dev/null)
status=$?
SDL_AUDIODRIVER=dummy "$BUILD/vromcap" --size 160x90 --frames 3 --start 30000 --pipe "$work/pipe-linux" \
    >"$work/pipe-linux.raw" 2>/dev/null
check "vromcap.exe --pipe writes the Linux frames byte for byte to standard output (status $status, $(stat -c %s "$work/pipe-win.raw") bytes)" \
    cmp -s "$work/pipe-win.raw" "$work/pipe-linux.raw"

standin=$(winepath -w "$BUILD_WIN/tests/standin") # the folder of the stand-in ffmpeg.exe
# --video: with no ffmpeg.exe on PATH it says so and leaves nothing; with
# the tests' stand-in on PATH (WINEPATH) the stand-in gets every frame byte
# and the sound, and its output is renamed into place.
(cd "$ELSEWHERE" && win SDL_AUDIODRIVER=dummy "$app/vromcap.exe" --size 32x18 --frames 3 --video "$work/Zoë/clip.mp4" \
    >/dev/null 2>"$work/video.err")
status=$?
check "vromcap.exe --video without ffmpeg.exe: status 1 and why ($(tr -d '\r' <"$work/video.err"))" \
    bash -c "test $status -eq 1 && grep -q 'needs ffmpeg.exe, which is not on PATH' '$work/video.err' && test -z \"\$(ls -A '$work/Zoë' | grep clip)\""
(cd "$ELSEWHERE" && WINEPATH="$standin" \
    win SDL_AUDIODRIVER=dummy "$app/vromcap.exe" --size 32x18 --frames 3 --video "$work/Zoë/clip.mp4" >/dev/null 2>"$work/video.err")
status=$?
check "vromcap.exe --video with ffmpeg.exe on PATH (status $status): every frame byte reached it" \
    bash -c "test $status -eq 0 && grep -qx 'frame bytes: 5184' '$work/Zoë/clip.mp4'"
# (The stand-in has no UTF-8 manifest: it names the folder in Windows-1252.)
check "  with the sound as a whole argument, a file beside the video ($(LC_ALL=C sed -n 's/.*(\(.*\))$/\1/p' "$work/Zoë/clip.mp4"))" \
    env LC_ALL=C grep -q '^sound: Z:.*\\\.partial-clip\.mp4\.wav ([1-9][0-9]* bytes)$' "$work/Zoë/clip.mp4"
check "  and nothing but the video left beside it ($(ls -A "$work/Zoë" | tr '\n' ' '))" \
    test "$(ls -A "$work/Zoë" | grep -c clip)" -eq 1
(cd "$ELSEWHERE" && WINEPATH="$standin" \
    win SDL_AUDIODRIVER=dummy VROM_STANDIN_FAIL=1 "$app/vromcap.exe" --size 32x18 --frames 3 --video "$work/Zoë/failed.mp4" >/dev/null 2>"$work/video.err")
status=$?
check "an encoder that fails: status $status, ffmpeg's own words ($(tail -n 1 "$work/video.err" | tr -d '\r'))" \
    bash -c "test $status -eq 1 && grep -q '^vromcap: ffmpeg .*stand-in: told to fail' '$work/video.err'"
check "  and nothing of it left ($(ls -A "$work/Zoë" | tr '\n' ' '))" test "$(ls -A "$work/Zoë" | grep -c failed)" -eq 0

for scene in "juliastack 40000" "blobs 95000" "quintic 20000"; do
    set -- $scene
    win "$app/voxeldump.exe" "$1" "$2" --out "$work/Zoë/$1.grid" >/dev/null 2>&1
    "$BUILD/voxeldump" "$1" "$2" --out "$work/$1-linux.grid" >/dev/null 2>&1
    check "voxeldump.exe's $1 grid at $2 ms is the Linux grid, bit for bit" cmp -s "$work/Zoë/$1.grid" "$work/$1-linux.grid"
done

cp "$ROOT/assets/vrom2022_melo.ogg" "$work/Zoë/mélodie.ogg"
win "$app/murmelrender.exe" "$work/Zoë/mélodie.ogg" "$work/Zoë/日本/mélodie.wav" --seconds 5 --pan 0.3 >/dev/null 2>&1
status=$?
"$BUILD/murmelrender" "$ROOT/assets/vrom2022_melo.ogg" "$work/melo-linux.wav" --seconds 5 --pan 0.3 >/dev/null 2>&1
check "murmelrender.exe reads and writes non-ASCII names (status $status), the Linux output byte for byte" \
    cmp -s "$work/Zoë/日本/mélodie.wav" "$work/melo-linux.wav"

# ---- the demo ---------------------------------------------------------------------
# Boxes: windows that are not the demo's, dismissed one by one with Return;
# BOXES counts them, TEXTS collects their titles.
dismiss_win_boxes() {
    local i id seen=""
    BOXES=0
    TEXTS=""
    for i in $(seq 1 1200); do
        kill -0 "$DEMO_PID" 2>/dev/null || break
        for id in $(xdotool search --onlyvisible --name '.' 2>/dev/null); do
            case " $seen " in *" $id "*) continue ;; esac
            local title
            title=$(xdotool getwindowname "$id" 2>/dev/null)
            case "$title" in "vROm 2022 - "* | "") continue ;; esac
            seen="$seen $id"
            BOXES=$((BOXES + 1))
            case "$TEXTS" in *"[$title]"*) ;; *) TEXTS="$TEXTS[$title]" ;; esac
            sleep 0.3
            xdotool windowactivate --sync "$id" 2>/dev/null
            xdotool key --window "$id" Return 2>/dev/null
        done
        sleep 0.1
    done
}

win_demo SDL_AUDIODRIVER=dummy
demo_window 120
sleep 5
# Alt+F4, as a Windows user closes a window (Wine turns it into SC_CLOSE).
xdotool windowactivate --sync "$WINDOW" 2>/dev/null
xdotool key --window "$WINDOW" alt+F4
demo_status 60
check "closing its window ends it with status 0 ($DEMO_STATUS)" test "$DEMO_STATUS" = 0

# A GL below 3.3, as on a Windows machine without a graphics driver.
win_demo SDL_AUDIODRIVER=dummy MESA_GL_VERSION_OVERRIDE=2.1
dismiss_win_boxes
demo_status 60
check "with GL 2.1 it ends with status -1 ($DEMO_STATUS, 255 as Linux sees it)" test "$DEMO_STATUS" = 255
check "  after a box that says why ($BOXES box: $TEXTS)" test "$BOXES" -ge 1
check "  and \"Something went wrong!\" on standard output (a Windows text line: CR LF)" grep -qx $'Something went wrong!\r' "$work/demo.out"
check "  and what it found on standard error" grep -q "found; the show needs OpenGL 3.3" "$work/demo.err"

# A damaged shader: its compile and link reports in MessageBoxA boxes.
cp "$app/assets/knot.fs" "$work/knot.fs"
printf 'void main() { this is not GLSL }\n' >"$app/assets/knot.fs"
win_demo SDL_AUDIODRIVER=dummy
dismiss_win_boxes
demo_status 60
cp "$work/knot.fs" "$app/assets/knot.fs"
check "a damaged shader shows its boxes ($BOXES: $TEXTS) and ends with status -1 ($DEMO_STATUS)" \
    test "$BOXES" -ge 7 -a "$DEMO_STATUS" = 255
case "$TEXTS" in *"[Shader link failed]"*) pass "  one of them the link report" ;; *) fail "  no link report among them" ;; esac

# No assets anywhere (the demo alone in a folder): it says why in a box,
# since nobody reads standard error after a double click, and ends with
# status -1, before any shader box.
mkdir -p "$work/alone"
cp "$app/vrom2022.exe" "$app/SDL2.dll" "$work/alone/"
APP=$work/alone
win_demo SDL_AUDIODRIVER=dummy
dismiss_win_boxes
demo_status 60
APP=$app
check "without its assets: one box that says why ($BOXES: $TEXTS) and status -1 ($DEMO_STATUS)" \
    test "$BOXES" -eq 1 -a "$TEXTS" = "[vROm 2022]" -a "$DEMO_STATUS" = 255
check "  the reason on standard error too ($(head -c 60 "$work/demo.err"))" grep -q "vrom2022: assets: not found (looked in: " "$work/demo.err"

# ---- the tools as a Windows user runs them ---------------------------------------------------------
win cmd /c set 2>/dev/null | tr -d '\r' >"$work/env.txt"
linux=$(grep -oiE '^(DISPLAY|WAYLAND_DISPLAY|XDG_[A-Z_]*|PULSE_[A-Z_]*|HOME|SHELL)=' "$work/env.txt" | tr '\n' ' ')
check "the programs see a Windows session's environment: none of Linux's (${linux:-none})" \
    test -z "$linux" -a -n "$(grep -x 'SystemRoot=.*' "$work/env.txt")"
# (cmd writes "ë" in UTF-8 or in the ANSI code page, depending on its console.)
check "  as a user whose profile folder is not ASCII ($(grep -a USERPROFILE "$work/env.txt"))" \
    env LC_ALL=C grep -qaP '^USERPROFILE=C:\\users\\Zo(\xC3\xAB|\xEB)$' "$work/env.txt"

# Twice onto one name: the second run replaces the first's file (Windows'
# rename does not replace, std::filesystem's does).
twice() { # twice NAME COMMAND...: runs COMMAND twice; both must succeed
    local name=$1 first second; shift
    "$@" >/dev/null 2>&1; first=$?
    "$@" >/dev/null 2>"$work/twice.err"; second=$?
    check "$name twice onto one name: status $first, then $second ($(tr -d '\r' <"$work/twice.err" | tail -n 1))" \
        test "$first" -eq 0 -a "$second" -eq 0
}
twice voxeldump.exe win "$app/voxeldump.exe" worms 30000 --out "$work/Zoë/twice.grid"
twice showmix.exe win "$app/showmix.exe" "$work/Zoë/twice.f32" --seconds 1
twice murmelrender.exe win "$app/murmelrender.exe" "$ROOT/assets/vrom2022_melo.ogg" "$work/Zoë/twice.wav" --seconds 1
twice vromcap.exe win SDL_AUDIODRIVER=dummy "$app/vromcap.exe" --size 16x16 --frames 1 "$work/Zoë/twice"
for tool in vromcap murmelrender showmix voxeldump; do
    win "$app/$tool.exe" --help >"$work/help.txt" 2>"$work/help.err"; status=$?
    check "$tool.exe --help: its usage on standard output, status 0 (got $status)" \
        test "$status" -eq 0 -a "$(head -c 6 "$work/help.txt")" = "usage:" -a ! -s "$work/help.err"
done

# Paths that hold spaces, a quote and a trailing backslash, as cmd passes them.
mkdir -p "$work/out dir"
pipedir="$(winepath -w "$work/out dir")\\it's here\\"
(cd "$ELSEWHERE" && win SDL_AUDIODRIVER=dummy "$app/vromcap.exe" --size 16x16 --frames 2 --pipe "$pipedir" \
    >"$work/pipe.raw" 2>"$work/pipe.err")
status=$?
check "--pipe into a folder with a space, a quote and a trailing backslash (status $status): its sound there, the frames out" \
    test "$status" -eq 0 -a -f "$work/out dir/it's here/audio.wav" -a "$(stat -c %s "$work/pipe.raw")" -eq 1536
(cd "$ELSEWHERE" && WINEPATH="$standin" win SDL_AUDIODRIVER=dummy "$app/vromcap.exe" --size 32x18 --frames 3 \
    --video "$(winepath -w "$work/out dir")\\Zoë's clip.mp4" >/dev/null 2>"$work/video.err")
status=$?
check "--video to a name with a space and a quote (status $status): every frame byte reached the encoder" \
    bash -c "test $status -eq 0 && grep -qx 'frame bytes: 5184' \"$work/out dir/Zoë's clip.mp4\""
check "  with the sound as one argument" \
    env LC_ALL=C grep -q "^sound: Z:.*out dir.*clip\.mp4\.wav ([1-9][0-9]* bytes)\$" "$work/out dir/Zoë's clip.mp4"

# The hint after a capture is a command cmd takes: the paths in double
# quotes, with Windows' separators.
(cd "$ELSEWHERE" && win SDL_AUDIODRIVER=dummy "$app/vromcap.exe" --size 16x16 --frames 1 "$(winepath -w "$work/out dir")\\caps" \
    >/dev/null 2>"$work/hint.err")
grep -A1 '^To make a video' "$work/hint.err" | tail -n 1 | tr -d '\r' >"$work/hint.txt"
expected="-i \"$(winepath -w "$work/out dir")\\caps\\frame_%06d.png\" -i \""
check "vromcap.exe's hint quotes for cmd ($(cat "$work/hint.txt"))" grep -qF -- "$expected" "$work/hint.txt"

# --pipe to NUL, which a Windows user sends output to: taken, not refused
# as a console.
# (From a copy in a folder whose name cmd takes unquoted.)
cp -r "$app" "$work/plain"
nul=$(winepath -w "$work/to-nul")
win cmd /c "$(winepath -w "$work/plain/vromcap.exe") --size 16x16 --frames 1 --pipe $nul > NUL" >/dev/null 2>"$work/nul.err"
status=$?
check "vromcap.exe --pipe DIR > NUL (status $status): taken ($(tr -d '\r' <"$work/nul.err" | tail -n 1))" \
    test "$status" -eq 0 -a -f "$work/to-nul/audio.wav"

# The icon: every program carries it, in the sizes Windows shows, up to 256;
# and its manifest: UTF-8, per-monitor DPI awareness, themed controls.
for program in vrom2022 vromcap murmelrender showmix voxeldump; do
    sizes=$(python3 "$(dirname "$0")/pe_resources.py" "$app/$program.exe" | tr '\n' ' ')
    check "$program.exe carries the icon ($sizes)" test "$sizes" = "256x256 128x128 64x64 48x48 32x32 24x24 16x16 "
    python3 "$(dirname "$0")/pe_resources.py" "$app/$program.exe" --manifest >"$work/manifest.xml"
    check "  and its manifest (UTF-8, per-monitor DPI v2, Common Controls 6)" \
        bash -c "grep -q '>UTF-8</activeCodePage>' '$work/manifest.xml' && grep -q '>PerMonitorV2, PerMonitor</dpiAwareness>' '$work/manifest.xml' &&
                 grep -q 'name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"' '$work/manifest.xml'"
done

finish
