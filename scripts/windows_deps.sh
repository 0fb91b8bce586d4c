#!/usr/bin/env bash
# windows_deps.sh PREFIX - cross-builds, from Debian's own source packages, the
# libraries the Windows programs link: SDL2 (a DLL, as the Linux build takes
# it), libsndfile with ogg, vorbis, flac, opus, mpg123 and lame, libdeflate,
# GoogleTest and Google Benchmark (all static). Each library is built once
# into PREFIX and skipped when its stamp is there; scripts/windows.sh calls
# this.
#
# The sources come through a private apt source list (the machine's own apt
# configuration is never touched) and are unpacked with Debian's patches.
set -euo pipefail
prefix=$1
cache=$(dirname "$prefix")
host=x86_64-w64-mingw32
jobs=$(nproc)
toolchain=$(cd "$(dirname "$0")/.." && pwd)/cmake/mingw-w64.cmake
mkdir -p "$prefix" "$cache/src" "$cache/apt/lists/partial"

# Only the prefix's own .pc files: the machine's Linux ones must not leak in.
export PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig
export PKG_CONFIG_PATH=
export VROM_WINDOWS_DEPS=$prefix # the toolchain file searches it

fetch() { # fetch PACKAGE: its unpacked source folder, printed
    local package=$1 dsc
    dsc=$(ls "$cache/src/${package}_"*.dsc 2>/dev/null | head -n 1 || true)
    if [ -z "$dsc" ]; then
        if [ ! -s "$cache/apt/src.sources" ]; then
            # deb-src twins of the machine's Debian entries; apt only reads a
            # list in this format from a file whose name ends in .sources.
            sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/*.sources >"$cache/apt/src.sources"
            # The lists are this user's files in the cache: apt reads them as
            # this user (root's apt would otherwise warn that its sandbox
            # user cannot reach the cache, and go on as root anyway).
            apt-get -qq -o Dir::Etc::SourceList="$cache/apt/src.sources" -o Dir::Etc::SourceParts=/dev/null \
                -o Dir::State::Lists="$cache/apt/lists" -o APT::Sandbox::User="$(id -un)" update >&2
        fi
        # Each file the source list names, checked against its checksum.
        # Upstream signatures (.asc) are not fetched: dpkg-source --no-check
        # does not read them, and one the mirror lacks (mpg123's) would make
        # apt-get print "E: Failed to fetch" for a build that then succeeds.
        local uri file size hash
        apt-get -qq -o Dir::Etc::SourceList="$cache/apt/src.sources" -o Dir::Etc::SourceParts=/dev/null \
            -o Dir::State::Lists="$cache/apt/lists" --print-uris source "$package" |
            while read -r uri file size hash; do
                case $file in *.asc) continue ;; esac
                [ -s "$cache/src/$file" ] ||
                    /usr/lib/apt/apt-helper -qq -o APT::Sandbox::User=root download-file "${uri//\'/}" "$cache/src/$file" "$hash" >&2 ||
                    { echo "windows_deps: $file (Debian's source of $package) could not be fetched" >&2; exit 1; }
            done || exit 1
        dsc=$(ls "$cache/src/${package}_"*.dsc 2>/dev/null | head -n 1 || true)
        [ -n "$dsc" ] || { echo "windows_deps: Debian's source of $package could not be fetched" >&2; exit 1; }
    fi
    local dir=$cache/src/$package
    if [ ! -d "$dir" ]; then
        dpkg-source --no-check -x "$dsc" "$dir.partial" >/dev/null
        mv "$dir.partial" "$dir"
    fi
    echo "$dir"
}

done_already() { [ -f "$prefix/.built-$1" ]; }
mark_done() { touch "$prefix/.built-$1"; }

cmake_build() { # cmake_build PACKAGE [CMAKE OPTIONS...]
    local package=$1; shift
    done_already "$package" && return 0
    local started=$SECONDS src
    src=$(fetch "$package")
    rm -rf "$cache/build/$package"
    cmake -S "$src" -B "$cache/build/$package" -G "Unix Makefiles" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix" \
        -DCMAKE_C_FLAGS="-ffp-contract=off" -DCMAKE_CXX_FLAGS="-ffp-contract=off" \
        -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF "$@" >"$cache/build-$package.log" 2>&1
    cmake --build "$cache/build/$package" -j "$jobs" >>"$cache/build-$package.log" 2>&1
    cmake --install "$cache/build/$package" >>"$cache/build-$package.log" 2>&1
    mark_done "$package"
    echo "windows_deps: $package built in $((SECONDS - started)) s" >&2
}

configure_build() { # configure_build PACKAGE [CONFIGURE OPTIONS...]
    local package=$1; shift
    done_already "$package" && return 0
    local started=$SECONDS src
    src=$(fetch "$package")
    rm -rf "$cache/build/$package"; mkdir -p "$cache/build/$package"
    (cd "$cache/build/$package" &&
        CFLAGS="-O2 -ffp-contract=off" "$src/configure" --host=$host --prefix="$prefix" \
            --disable-shared --enable-static "$@" &&
        make -j "$jobs" && make install) >"$cache/build-$package.log" 2>&1
    mark_done "$package"
    echo "windows_deps: $package built in $((SECONDS - started)) s" >&2
}

# libdeflate 1.14 has a plain Makefile. For Windows it names its static
# library as MSVC would, libdeflatestatic.lib, while its .pc file asks for
# -ldeflate: the library is installed under the name the .pc file gives.
libdeflate_build() {
    done_already libdeflate && return 0
    local started=$SECONDS src
    src=$(fetch libdeflate)
    rm -rf "$cache/build/libdeflate"; cp -r "$src" "$cache/build/libdeflate"
    (cd "$cache/build/libdeflate" &&
        make -j "$jobs" CC=$host-gcc-posix AR=$host-ar CFLAGS="-O2 -ffp-contract=off" DISABLE_SHARED=1 \
            libdeflatestatic.lib &&
        install -d "$prefix/lib/pkgconfig" "$prefix/include" &&
        install -m644 libdeflatestatic.lib "$prefix/lib/libdeflate.a" &&
        install -m644 libdeflate.h "$prefix/include" &&
        sed -e "s|@PREFIX@|$prefix|" -e "s|@LIBDIR@|$prefix/lib|" -e "s|@INCDIR@|$prefix/include|" \
            -e "s|@VERSION@|$(sed -n 's/^#define LIBDEFLATE_VERSION_STRING[[:space:]]*"\(.*\)"/\1/p' libdeflate.h)|" \
            libdeflate.pc.in >"$prefix/lib/pkgconfig/libdeflate.pc") >"$cache/build-libdeflate.log" 2>&1
    mark_done libdeflate
    echo "windows_deps: libdeflate built in $((SECONDS - started)) s" >&2
}

{
    cmake_build libsdl2 -DSDL_SHARED=ON -DSDL_STATIC=OFF -DSDL_TEST=OFF -DBUILD_SHARED_LIBS=ON
    cmake_build libogg -DINSTALL_DOCS=OFF
    cmake_build libvorbis
    cmake_build flac -DBUILD_CXXLIBS=OFF -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOCS=OFF \
        -DINSTALL_MANPAGES=OFF -DWITH_OGG=ON
    # opus builds with _FORTIFY_SOURCE, whose checks are in MinGW's libssp:
    # the programs link it (src/audio/CMakeLists.txt).
    configure_build opus --disable-doc --disable-extra-programs --disable-stack-protector
    configure_build mpg123 --disable-components --enable-libmpg123
    configure_build lame --disable-frontend --disable-decoder --disable-gtktest
    # FLAC's headers declare DLL imports unless told the library is static.
    cmake_build libsndfile -DCMAKE_C_FLAGS="-ffp-contract=off -DFLAC__NO_DLL" -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF -DENABLE_EXTERNAL_LIBS=ON \
        -DENABLE_MPEG=ON -DINSTALL_MANPAGES=OFF -DENABLE_CPACK=OFF -DENABLE_PACKAGE_CONFIG=ON
    libdeflate_build
    cmake_build googletest -DBUILD_GMOCK=OFF -Dgtest_force_shared_crt=ON
    # Debian's patch leaves the version to the build, as its rules give it.
    cmake_build benchmark -DGIT_VERSION="$(cd "$(fetch benchmark)" && dpkg-parsechangelog -S Version | sed 's/-[^-]*$//')" \
        -DBENCHMARK_ENABLE_TESTING=OFF -DBENCHMARK_ENABLE_GTEST_TESTS=OFF \
        -DBENCHMARK_ENABLE_WERROR=OFF -DBENCHMARK_INSTALL_DOCS=OFF
}
