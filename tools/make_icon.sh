#!/usr/bin/env bash
# make_icon.sh [SHOW_TIME] - makes packaging/vrom2022.png, the 256 x 256 icon,
# from one frame of the show: vromcap renders a 16:9 frame 256 pixels high and
# the middle 256 columns are kept (ImageMagick); and from it the Windows
# programs' icon, packaging/windows/vrom2022.ico, in the sizes Windows asks
# for (16 to 256 pixels; the 256 one stored as PNG). Run from the repository root
# after building; under Xvfb when there is no display. The same build, show
# time and driver give the same icon.
set -euo pipefail
cd "$(dirname "$0")/.."
t=${1:-150000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
./build/vromcap --start "$t" --frames 1 --size 455x256 "$work" 2>/dev/null
convert "$work/frame_000000.png" -gravity center -crop 256x256+0+0 +repage -strip packaging/vrom2022.png
convert packaging/vrom2022.png -define icon:auto-resize=256,128,64,48,32,24,16 packaging/windows/vrom2022.ico
echo "packaging/vrom2022.png and packaging/windows/vrom2022.ico from show time $t"
