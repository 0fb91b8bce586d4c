#!/usr/bin/env bash
# wine_run.sh PROGRAM.exe [ARGS...] - runs a cross-built program under Wine in
# a Wine prefix of its own (removed afterwards), and ends the prefix's Wine
# server before returning, while the X server (xvfb-run's) is still there.
# The program's exit status is this script's. It runs as on a Windows PC:
# through windows_env.exe (beside it), with a Windows session's environment
# only, as a user whose name is not ASCII (tests/windows/wine.sh says more).
set -u
prefix=$(mktemp -d "${TMPDIR:-/tmp}/vrom-wine.XXXXXX")
export WINEPREFIX=$prefix/wine WINEARCH=win64
# Debian's Wine keeps its server's socket in a folder it makes under TMPDIR
# (wine-XXXXXX), found again by the prefix's device and inode, and leaves the
# folder behind: in the shared /tmp they piled up by the hundred, one prefix's
# inode the same as many a removed one's. A TMPDIR of the prefix's own keeps
# each test's server to itself, and goes with it.
mkdir "$prefix/tmp" && export TMPDIR=$prefix/tmp
export WINEDEBUG=${WINEDEBUG:--all} WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
export USER=Zoë LOGNAME=Zoë
# The programs find SDL2.dll beside them; test programs are beside it too.
wine "$(dirname "$1")/windows_env.exe" "$@"
status=$?
wineserver -k 2>/dev/null
wineserver -w 2>/dev/null
rm -rf "$prefix"
exit $status
