#!/usr/bin/env bash
# The life of an install, as a Windows user meets it, under Wine:
#   - setup.exe /S /D= into a folder whose name is not ASCII, where another
#     program already keeps a file in an "assets" folder;
#   - the entry among the installed apps (its folder, size and icon) and the
#     Start-menu shortcut (its target and working folder);
#   - the installed demo and vromcap, started from another folder;
#   - an upgrade (setup.exe /S again) lands in the same folder;
#   - an uninstall while the demo runs says so and removes nothing;
#   - the uninstall afterwards removes exactly what was installed: the other
#     program's file and its folder stay;
#   - with no install left, setup.exe /S goes to Program Files, and its
#     uninstall leaves nothing.
# (tests/windows/wine.sh: every program sees a Windows session's environment.)
. "$(dirname "$0")/../e2e/lib.sh"
. "$(dirname "$0")/wine.sh"

start_xvfb 1280x720
start_wine

setup=$(winepath -w "$(ls "$BUILD_WIN"/dist/vrom2022-*-win64-setup.exe)")
folder_win='C:\Zoë Apps\vROm'
folder="$WINEPREFIX/drive_c/Zoë Apps/vROm"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\vROm 2022'
shortcut="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/vROm 2022.lnk"
# registry NAME: the entry's value NAME, as reg export writes it (in UTF-16:
# reg query's output is in the console's code page, which loses "ë").
registry() {
    rm -f "$work/key.reg"
    wine reg export "$key" "$(winepath -w "$work/key.reg")" /y >/dev/null 2>&1 || return 0
    iconv -f UTF-16 -t UTF-8 "$work/key.reg" | tr -d '\r' | sed -n "s/^\"$1\"=//p" |
        sed 's/^"\(.*\)"$/\1/; s/\\\\/\\/g; s/^dword://'
}
listed() { [ -n "$(registry DisplayName)" ]; }

# Another program's file, where the install will go.
mkdir -p "$folder/assets"
echo "saved game" >"$folder/assets/other-game-save.dat"

# ---- the install -------------------------------------------------------------------------------
# NSIS takes /D= only as the last word, unquoted: cmd passes it as typed.
win cmd /c "$setup /S /D=$folder_win" >/dev/null 2>&1
wineserver -w
check "setup.exe /S /D= installs into a folder outside ASCII" \
    test -f "$folder/vrom2022.exe" -a -f "$folder/assets/vrom2022-assets.txt" -a -f "$folder/uninstall.exe"
check "  and keeps the other program's file there" grep -qx "saved game" "$folder/assets/other-game-save.dat"
check "  listed among the installed apps, with its folder ($(registry InstallLocation))" \
    test "$(registry InstallLocation)" = "$folder_win"
size=$((16#$(registry EstimatedSize)0 / 16)) # a dword, in hexadecimal
check "  and its size ($size KiB)" test "$size" -gt 5000 -a "$size" -lt 100000
check "  and its icon ($(registry DisplayIcon))" test "$(registry DisplayIcon)" = "$folder_win\\vrom2022.exe,0"
python3 "$(dirname "$0")/lnk_info.py" "$shortcut" >"$work/lnk.txt" 2>&1
check "the Start-menu shortcut starts the demo ($(grep target "$work/lnk.txt"))" \
    grep -qxF "target=$folder_win\\vrom2022.exe" "$work/lnk.txt"
check "  in its own folder ($(grep workdir "$work/lnk.txt"))" grep -qxF "workdir=$folder_win" "$work/lnk.txt"

(cd "$ELSEWHERE" && win SDL_AUDIODRIVER=dummy "$folder/vromcap.exe" --size 64x36 --frames 2 --start 30000 \
    "$work/installed-cap" >/dev/null 2>&1)
(cd "$ROOT" && SDL_AUDIODRIVER=dummy "$BUILD/vromcap" --size 64x36 --frames 2 --start 30000 "$work/linux-small" \
    >/dev/null 2>&1 || true)
check "the installed vromcap, started from another folder, finds its assets: its frame is the Linux one" \
    cmp -s "$work/installed-cap/frame_000001.png" "$work/linux-small/frame_000001.png"

# ---- an upgrade ----------------------------------------------------------------------------------
win "$setup" /S >/dev/null 2>&1
wineserver -w
check "setup.exe /S again upgrades in place: nothing in Program Files" \
    test ! -e "$WINEPREFIX/drive_c/Program Files/vROm 2022"
check "  the entry still names the folder ($(registry InstallLocation))" test "$(registry InstallLocation)" = "$folder_win"

# ---- an uninstall while the demo runs ------------------------------------------------------------
APP=$folder
win_demo SDL_AUDIODRIVER=dummy
demo_window 120
check "the installed demo, started from another folder, opens its window" test -n "$WINDOW"
win "$folder/uninstall.exe" /S >/dev/null 2>&1
sleep 5 # the uninstaller goes on in a copy of itself
check "uninstalling while it runs removes nothing: the programs, the assets and the uninstaller stay" \
    test -f "$folder/vrom2022.exe" -a -f "$folder/SDL2.dll" -a -f "$folder/vromcap.exe" -a -f "$folder/assets/knot.fs" \
         -a -f "$folder/uninstall.exe"
check "  and so does the shortcut" test -f "$shortcut"
check "  and the entry among the installed apps" listed
xdotool key --window "$WINDOW" space
demo_status 60
check "the demo ends on a key release with status 0 ($DEMO_STATUS), its assets found" \
    bash -c "test '$DEMO_STATUS' = 0 && ! grep -q 'assets: not found' '$work/demo.err'"

# ---- the uninstall -------------------------------------------------------------------------------
win "$folder/uninstall.exe" /S >/dev/null 2>&1
wineserver -w
sleep 2
check "uninstall.exe /S then removes every file it installed ($(cd "$folder" 2>/dev/null && find . -type f | tr '\n' ' '))" \
    test "$(cd "$folder" && find . -type f)" = "./assets/other-game-save.dat"
check "  and leaves the other program's file and its folder" grep -qx "saved game" "$folder/assets/other-game-save.dat"
check "  the shortcut is gone" test ! -e "$shortcut"
if listed; then fail "  the entry is still listed"; else pass "  and the entry"; fi

# ---- with no install left ------------------------------------------------------------------------
win "$setup" /S >/dev/null 2>&1
wineserver -w
default="$WINEPREFIX/drive_c/Program Files/vROm 2022"
check "with no install left, setup.exe /S installs into Program Files" test -f "$default/vrom2022.exe"
win "$default/uninstall.exe" /S >/dev/null 2>&1
wineserver -w
sleep 2
check "  and its uninstall leaves nothing behind" test ! -e "$default"

finish
