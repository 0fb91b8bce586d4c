#!/usr/bin/env bash
# windows.sh [test] - the Windows programs, cross-built on this Debian machine
# with MinGW-w64, and with "test" tested under Wine.
#
#   1. installs what is missing from Debian's packages (scripts/deps.sh windows);
#   2. cross-builds SDL2 and the libsndfile stack from Debian's source
#      packages into a cache it reuses (scripts/windows_deps.sh; the cache is
#      $VROM_WINDOWS_CACHE, by default ~/.cache/vrom2022-windows);
#   3. builds the programs, the test programs and the benchmarks into
#      build-win/;
#   4. writes the packages to build-win/dist/: vrom2022-1.0.0-win64.zip and
#      vrom2022-1.0.0-win64-setup.exe;
#   5. with "test": runs the test programs under Wine (ctest), then the
#      end-to-end tests of the Windows programs (tests/windows/).
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-build}
case "$mode" in build | test) ;; *) echo "usage: scripts/windows.sh [test]" >&2; exit 2 ;; esac

scripts/deps.sh windows
cache=${VROM_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/vrom2022-windows}
started=$SECONDS
scripts/windows_deps.sh "$cache/prefix"
echo "windows: dependencies ready in $((SECONDS - started)) s ($cache)"

export VROM_WINDOWS_DEPS=$cache/prefix # the toolchain file reads it, and points pkg-config there
started=$SECONDS
cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVROM_TESTS=ON -DVROM_BENCH=ON >/dev/null
cmake --build build-win -j "$(nproc)"
echo "windows: programs built in $((SECONDS - started)) s"

scripts/windows_package.sh build-win

if [ "$mode" = test ]; then
    ctest --test-dir build-win --output-on-failure
    for t in tests/windows/*_test.sh; do
        echo "== $t"
        BUILD_WIN=$PWD/build-win bash "$t"
    done
fi
