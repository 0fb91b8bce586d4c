#!/usr/bin/env bash
# windows_ratio.sh [ROUNDS] - the Windows build under Wine against the Linux
# build on this machine, alternated round by round (a benchmark: it prints
# figures, it asserts nothing):
#   vromcap --dry-run   frames a second (draw and read back, write nothing)
#   murmelrender        real-time factor of the audio engine rendering a
#                       minute of the demo's music (decoding, mixing,
#                       resampling to 48 kHz)
# Prints the median of each side and the ratio Windows / Linux. Run it on an
# idle machine, after scripts/build.sh and scripts/windows.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-5}
work=$(mktemp -d)
export WINEPREFIX=$work/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" SDL_AUDIODRIVER=dummy
trap 'wineserver -k 2>/dev/null; rm -rf "$work"' EXIT
xvfb_run=(xvfb-run -a -s '-screen 0 1920x1080x24')
FRAMES=120
SIZE=640x360

median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

cat >"$work/round.sh" <<EOS
#!/usr/bin/env bash
# inside one X server: the Wine side keeps its server up between runs
cd "$PWD"
wineboot -i >/dev/null 2>&1; wineserver -w
for r in \$(seq 1 $rounds); do
    for side in linux windows; do
        if [ \$side = linux ]; then cap=(./build/vromcap); mr=(./build/murmelrender)
        else cap=(wine build-win/vromcap.exe); mr=(wine build-win/murmelrender.exe); fi
        t0=\$(date +%s.%N); "\${cap[@]}" --dry-run --frames $FRAMES --size $SIZE --start 30000 >/dev/null 2>&1; t1=\$(date +%s.%N)
        awk -v s=\$side -v a=\$t0 -v b=\$t1 'BEGIN {print "cap", s, $FRAMES / (b - a)}'
        t0=\$(date +%s.%N); "\${mr[@]}" assets/vrom2022_melo.ogg "$work/\$side.wav" --seconds 60 --rate 48000 >/dev/null 2>&1; t1=\$(date +%s.%N)
        awk -v s=\$side -v a=\$t0 -v b=\$t1 'BEGIN {print "mix", s, 60 / (b - a)}'
    done
done
wineserver -k
EOS
"${xvfb_run[@]}" bash "$work/round.sh" >"$work/figures"
for what in cap mix; do
    linux=$(awk -v w=$what '$1 == w && $2 == "linux" {print $3}' "$work/figures" | median)
    windows=$(awk -v w=$what '$1 == w && $2 == "windows" {print $3}' "$work/figures" | median)
    unit="frames a second (vromcap --dry-run, $FRAMES frames at $SIZE)"
    [ $what = mix ] && unit="times real time (murmelrender, 60 s of music at 48 kHz)"
    awk -v u="$unit" -v l="$linux" -v w="$windows" \
        'BEGIN {printf "%s: Linux %.1f, Windows under Wine %.1f, ratio %.2f\n", u, l, w, w / l}'
done
