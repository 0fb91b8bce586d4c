#!/usr/bin/env bash
# The show under Wine as a Windows user sees it, beside the Linux build at
# the same moments: in a window ("x") and full screen (no argument: the
# desktop's size, 1920x1080 here), a screenshot of each build 15 s after its
# window appeared. Each picture shows the show (hundreds of colours, the
# scroll text's gold), and each run ends on a key release with status 0.
# WINDOWS_SHOTS: a folder that keeps the screenshots, to be looked at.
. "$(dirname "$0")/../e2e/lib.sh"
. "$(dirname "$0")/wine.sh"
SHOTS=${WINDOWS_SHOTS:-$work}
mkdir -p "$SHOTS"
AT_S=15

start_xvfb 1920x1080
start_wine
unpack_zip "$work/app"

# looks NAME: the screenshot NAME.png shows the show.
looks() {
    import -window root "$SHOTS/$1.png" 2>/dev/null
    local colours gold
    colours=$(convert "$SHOTS/$1.png" -format %k info: 2>/dev/null || echo 0)
    gold=$(gold_pixels "$SHOTS/$1.png")
    check "$1: the show at $AT_S s ($colours colours, $gold gold pixels of the scroll text)" \
        test "${colours:-0}" -ge 500 -a "${gold:-0}" -gt 200
}

for mode in window full-screen; do
    args=(x)
    [ $mode = full-screen ] && args=()

    win_demo SDL_AUDIODRIVER=dummy -- "${args[@]}"
    demo_window 120
    check "Windows, $mode: the demo opens its window under Wine" test -n "$WINDOW" || continue
    sleep "$AT_S"
    geometry=$(xdotool getwindowgeometry "$WINDOW" 2>/dev/null | sed -n 's/ *Geometry: //p')
    [ $mode = full-screen ] &&
        check "Windows, full-screen: the window covers the screen ($geometry)" test "$geometry" = 1920x1080
    looks "windows-$mode"
    xdotool key --window "$WINDOW" space
    demo_status 60
    check "Windows, $mode: a key release ends it with status 0 ($DEMO_STATUS)" test "$DEMO_STATUS" = 0

    DEMO=$BUILD/vrom2022 start_demo SDL_AUDIODRIVER=dummy -- "${args[@]}"
    check "Linux, $mode: the demo opens its window" test -n "$WINDOW" || continue
    sleep "$AT_S"
    looks "linux-$mode"
    xdotool key --window "$WINDOW" space
    wait_exit 30
    check "Linux, $mode: a key release ends it with status 0 ($DEMO_STATUS)" test "$DEMO_STATUS" = 0
done

finish
