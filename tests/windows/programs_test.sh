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
#   - the installer installs silently, with its Start-menu entry, the
#     installed demo and tools find their assets from another folder, and the
#     uninstaller leaves nothing behind; the zip runs from a non-ASCII folder.
# (tests/windows/show_test.sh looks at the show itself, sound_test.sh listens.)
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
(cd "$ELSEWHERE" && SDL_AUDIODRIVER=dummy wine "$app/vromcap.exe" --size 160x90 --frames 3 --start 30000 \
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
(cd "$ELSEWHERE" && SDL_AUDIODRIVER=dummy wine "$app/vromcap.exe" --size 160x90 --frames 3 --start 30000 \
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
(cd "$ELSEWHERE" && SDL_AUDIODRIVER=dummy wine "$app/vromcap.exe" --size 32x18 --frames 3 --video "$work/Zoë/clip.mp4" \
    >/dev/null 2>"$work/video.err")
status=$?
check "vromcap.exe --video without ffmpeg.exe: status 1 and why ($(tr -d '\r' <"$work/video.err"))" \
    bash -c "test $status -eq 1 && grep -q 'needs ffmpeg.exe, which is not on PATH' '$work/video.err' && test -z \"\$(ls -A '$work/Zoë' | grep clip)\""
(cd "$ELSEWHERE" && SDL_AUDIODRIVER=dummy WINEPATH="$standin" \
    wine "$app/vromcap.exe" --size 32x18 --frames 3 --video "$work/Zoë/clip.mp4" >/dev/null 2>"$work/video.err")
status=$?
check "vromcap.exe --video with ffmpeg.exe on PATH (status $status): every frame byte reached it" \
    bash -c "test $status -eq 0 && grep -qx 'frame bytes: 5184' '$work/Zoë/clip.mp4'"
# (The stand-in has no UTF-8 manifest: it names the folder in Windows-1252.)
check "  with the sound as a whole argument, a file beside the video ($(LC_ALL=C sed -n 's/.*(\(.*\))$/\1/p' "$work/Zoë/clip.mp4"))" \
    env LC_ALL=C grep -q '^sound: Z:.*\\\.partial-clip\.mp4\.wav ([1-9][0-9]* bytes)$' "$work/Zoë/clip.mp4"
check "  and nothing but the video left beside it ($(ls -A "$work/Zoë" | tr '\n' ' '))" \
    test "$(ls -A "$work/Zoë" | grep -c clip)" -eq 1
(cd "$ELSEWHERE" && SDL_AUDIODRIVER=dummy WINEPATH="$standin" VROM_STANDIN_FAIL=1 \
    wine "$app/vromcap.exe" --size 32x18 --frames 3 --video "$work/Zoë/failed.mp4" >/dev/null 2>"$work/video.err")
status=$?
check "an encoder that fails: status $status, ffmpeg's own words ($(tail -n 1 "$work/video.err" | tr -d '\r'))" \
    bash -c "test $status -eq 1 && grep -q '^vromcap: ffmpeg .*stand-in: told to fail' '$work/video.err'"
check "  and nothing of it left ($(ls -A "$work/Zoë" | tr '\n' ' '))" test "$(ls -A "$work/Zoë" | grep -c failed)" -eq 0

for scene in "juliastack 40000" "blobs 95000" "quintic 20000"; do
    set -- $scene
    wine "$app/voxeldump.exe" "$1" "$2" --out "$work/Zoë/$1.grid" >/dev/null 2>&1
    "$BUILD/voxeldump" "$1" "$2" --out "$work/$1-linux.grid" >/dev/null 2>&1
    check "voxeldump.exe's $1 grid at $2 ms is the Linux grid, bit for bit" cmp -s "$work/Zoë/$1.grid" "$work/$1-linux.grid"
done

cp "$ROOT/assets/vrom2022_melo.ogg" "$work/Zoë/mélodie.ogg"
wine "$app/murmelrender.exe" "$work/Zoë/mélodie.ogg" "$work/Zoë/日本/mélodie.wav" --seconds 5 --pan 0.3 >/dev/null 2>&1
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

# ---- the installer -------------------------------------------------------------------
setup=$(ls "$BUILD_WIN"/dist/vrom2022-*-win64-setup.exe)
installed="$WINEPREFIX/drive_c/Program Files/vROm 2022"
wine "$setup" /S
wineserver -w
check "setup.exe /S installs the programs and the assets" \
    test -f "$installed/vrom2022.exe" -a -f "$installed/assets/vrom2022-assets.txt" -a -f "$installed/uninstall.exe"
check "  with a Start-menu entry" test -f "$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/vROm 2022.lnk"
check "  listed among the installed apps" \
    bash -c "wine reg query 'HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\vROm 2022' /v DisplayName 2>/dev/null | grep -q 'vROm 2022'"
(cd "$ELSEWHERE" && SDL_AUDIODRIVER=dummy wine "$installed/vromcap.exe" --size 64x36 --frames 2 --start 30000 \
    "$work/installed-cap" >/dev/null 2>&1)
(cd "$ELSEWHERE" && SDL_AUDIODRIVER=dummy "$BUILD/vromcap" --size 64x36 --frames 2 --start 30000 "$work/linux-small" \
    >/dev/null 2>&1 || true)
check "  the installed vromcap, started from another folder, finds its assets: its frame is the Linux one" cmp -s "$work/installed-cap/frame_000001.png" "$work/linux-small/frame_000001.png"
APP=$installed
win_demo SDL_AUDIODRIVER=dummy
demo_window 120
check "  the installed demo, started from another folder, opens its window" test -n "$WINDOW"
sleep 5
xdotool key --window "$WINDOW" space
demo_status 60
check "  and ends on a key release with status 0 ($DEMO_STATUS), its assets found" \
    bash -c "test '$DEMO_STATUS' = 0 && ! grep -q 'assets: not found' '$work/demo.err'"
wine "$installed/uninstall.exe" /S
wineserver -w
sleep 2 # the uninstaller finishes from a copy of itself
check "uninstall.exe /S leaves nothing behind" test ! -e "$installed"
check "  nor the Start-menu entry" test ! -e "$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/vROm 2022.lnk"

finish
