# wine.sh - helpers for the end-to-end tests of the Windows programs under
# Wine, sourced after ../e2e/lib.sh. Each test has a Wine prefix of its own in
# its work folder, with Wine's quiet settings, and runs the programs from the
# zip as a user unpacks it.
#   BUILD_WIN: the Windows build (build-win); BUILD: the Linux one (build).
#
# Every Windows program runs as on a Windows PC: through windows_env.exe,
# which gives it a Windows session's environment and none of the Linux one
# (no DISPLAY, WAYLAND_DISPLAY, XDG_*, PULSE_*; Wine's own connections to the
# X server and the sound server are made on its Unix side, from this shell's
# environment), as a user whose name, and so whose profile folder
# (C:\users\Zoë), is not ASCII.
ROOT=$(pwd)
BUILD_WIN=${BUILD_WIN:-$ROOT/build-win}
BUILD=${BUILD:-$ROOT/build}
work=$(mktemp -d)
ELSEWHERE=$work/elsewhere # a working folder that is not the programs' own
mkdir -p "$ELSEWHERE"
export WINEPREFIX=$work/wine WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# Wine's server folder in the test's own TMPDIR (see tests/support/wine_run.sh).
mkdir "$work/tmp" && export TMPDIR=$work/tmp
export USER=Zoë LOGNAME=Zoë # Wine names the Windows user, and its profile folder, after it
unset SDL_AUDIODRIVER
. "$(dirname "${BASH_SOURCE[0]}")/windows_scheduling.sh"
WINDOWS_ENV=$BUILD_WIN/windows_env.exe

# win [NAME=VALUE...] PROGRAM [ARGS...]: runs a Windows program in a Windows
# session's environment, with NAME=VALUE added to it (the Windows
# environment: what the program itself reads, SDL_AUDIODRIVER say). What
# Wine's Unix side reads (MESA_*, LIBGL_*) is set on the command as usual.
win() {
    local pairs=()
    while [ $# -gt 0 ] && [[ $1 == [A-Za-z_]*=* ]]; do pairs+=("$1"); shift; done
    local program=$1; shift
    [[ $program == /* ]] && program=$(winepath -w "$program") # as Windows names it
    wine "$WINDOWS_ENV" "${pairs[@]}" "$program" "$@"
}

# start_wine: the prefix, made once the X server runs. The Wine server and
# everything it started end with the test, before the X server and the sound
# servers do.
start_wine() {
    trap 'wineserver -k 2>/dev/null; wineserver -w 2>/dev/null; stop_sound_servers 2>/dev/null; stop_xvfb; rm -rf "$work"' EXIT
    wineboot -i >/dev/null 2>&1
    wineserver -w
}

# unpack_zip FOLDER: unpacks the zip into FOLDER, as Explorer would; APP is
# the program folder in it.
unpack_zip() {
    local zip
    zip=$(ls "$BUILD_WIN"/dist/vrom2022-*-win64.zip)
    mkdir -p "$1"
    python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' "$zip" "$1"
    APP=$(echo "$1"/vrom2022-*-win64)
}

# win_demo [NAME=VALUE...] [-- ARGS...]: starts $APP/vrom2022.exe (with ARGS,
# by default "x": a window) from another folder, in the background
# (DEMO_PID); its standard output and error in $work/demo.out and demo.err.
win_demo() {
    local envs=() args=(x)
    while [ $# -gt 0 ]; do
        case "$1" in
            --) shift; args=("$@"); break ;;
            *) envs+=("$1"); shift ;;
        esac
    done
    # Mesa's variables are read on Wine's Unix side; the rest are the program's.
    local unix=() windows=() e
    for e in "${envs[@]}"; do
        case "$e" in MESA_* | LIBGL_* | LP_*) unix+=("$e") ;; *) windows+=("$e") ;; esac
    done
    (cd "$ELSEWHERE" && exec env "${unix[@]}" wine "$WINDOWS_ENV" "${windows[@]}" "$APP/vrom2022.exe" "${args[@]}" \
        >"$work/demo.out" 2>"$work/demo.err") &
    DEMO_PID=$!
}

# demo_window SECONDS: the demo's window id in WINDOW, waiting up to SECONDS.
demo_window() { WINDOW=$(wait_window "vROm 2022 - " "$1"); }

# demo_status SECONDS: waits for the demo to end, up to SECONDS; its status
# in DEMO_STATUS (124 when it had to be ended: the Wine server ends the
# Windows process and all it started).
demo_status() {
    wait_exit "$1"
    [ -n "$DEMO_PID" ] || return 0
    wineserver -k 2>/dev/null
    wait "$DEMO_PID" 2>/dev/null
    DEMO_PID=
}

# windows_priorities: the demo's threads as Windows sees them (Wine's
# debugger), one "PRIORITY NAME" line each, the program's first thread
# first (an unnamed thread's NAME is empty).
windows_priorities() {
    winedbg --command 'info thread' 2>/dev/null | tr -d '\r' |
        awk '/^[0-9a-f]+ / {inside = ($2 == "vrom2022.exe")} inside && /^\t/ {print $2, $3}'
}
