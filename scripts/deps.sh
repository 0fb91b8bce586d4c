#!/usr/bin/env bash
# deps.sh PURPOSE... - installs, from Debian's packages, what each purpose
# needs and this machine lacks; installs nothing when everything is there.
#
#   demo    build and run the demo and its tools (scripts/demo.sh)
#   tests   build and run every test and benchmark (scripts/test.sh)
#   web     build the show for browsers (scripts/web.sh)
#   windows cross-build the Windows programs and run them under Wine
#           (scripts/windows.sh)
#
# Checked against a bare Debian 12 image: every package below that such an
# image lacks is named here, nothing is installed by hand. A tool's optional
# helper is not among the demo's: vromcap --video says to install ffmpeg.
set -euo pipefail

demo=(
    cmake g++ make pkg-config                  # the build
    libsdl2-dev libstb-dev python3-glad        # window, GL loader, images, Vorbis
    libsndfile1-dev                            # WAV, FLAC and MP3 decoding
    libdeflate-dev                             # vromcap's PNG compression
)
tests=(
    libgtest-dev libbenchmark-dev              # tests and benchmarks
    libopenal-dev                              # the mixer benchmark's peer (never linked by the demo)
    clang libclang-rt-14-dev                   # the fuzzers (libFuzzer)
    libgl1-mesa-dri xvfb xauth xdotool x11-utils imagemagick python3 # GL and end-to-end tests
    xfonts-base                                # X core fonts: SDL's message boxes need them
    dpkg-dev file desktop-file-utils lintian   # the .deb (dpkg-shlibdeps) and its checks
    ffmpeg                                     # vromcap --video, and its test
    fonts-dejavu-core vorbis-tools             # the asset generators: the font sheet's font, oggenc
    chromium firefox-esr                       # the web build in three browsers (Firefox and WebKit under Xvfb)
    webkit2gtk-driver gstreamer1.0-pulseaudio  # WebKitGTK's WebDriver and MiniBrowser, its sound through PulseAudio
    pulseaudio pulseaudio-utils                # the sound tests' own PulseAudio server, parecord
    pipewire pipewire-pulse wireplumber dbus   # and their own PipeWire session
    appstream                                  # the software-centre entry's check (appstreamcli)
    python3-numpy                              # the sound tests' analysis (pitch, level, gaps, offsets)
    stress-ng                                  # the sound benchmark's busy core (bench/sound_bench.sh)
)
web=(
    emscripten                                 # the WebAssembly build
)
windows=(
    cmake make pkg-config dpkg-dev             # the build; dpkg-dev unpacks Debian's source packages
    g++-mingw-w64-x86-64-posix                 # MinGW-w64 with POSIX threads (std::mutex, OpenMP)
    libstb-dev python3-glad                    # header-only pieces shared with the Linux build
    wine nsis                                  # the programs under Wine, the installer
)

[ $# -gt 0 ] || { echo "usage: scripts/deps.sh demo|tests|web|windows ..." >&2; exit 2; }
packages=()
for purpose in "$@"; do
    case "$purpose" in
        demo) packages+=("${demo[@]}") ;;
        tests) packages+=("${demo[@]}" "${tests[@]}") ;;
        web) packages+=("${demo[@]}" "${web[@]}") ;;
        windows) packages+=("${windows[@]}") ;;
        *) echo "deps.sh: no purpose '$purpose' (demo, tests, web or windows)" >&2; exit 2 ;;
    esac
done

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        case " ${missing[*]} " in *" $p "*) ;; *) missing+=("$p") ;; esac
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
