#!/usr/bin/env bash
# windows_ratio.sh [ROUNDS] - the Windows build under Wine against the Linux
# build on this machine, alternated round by round (a benchmark: it prints
# figures, it asserts nothing):
#   vromcap --dry-run   frames a second (draw and read back, write nothing)
#   the mixer           vrom_bench's BM_mixBlock/16/48000 (one 2048-frame
#                       block of 16 voices, 44.1 kHz sources resampled to
#                       48 kHz) and BM_music_decode_and_mix (the show's two
#                       Vorbis tracks decoded and mixed), in blocks a second
# Prints the median of each side and the ratio Windows / Linux. Run it on an
# idle machine, after scripts/test.sh's build (or scripts/build.sh with the
# benchmarks) and scripts/windows.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-5}
work=$(mktemp -d)
export WINEPREFIX=$work/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" SDL_AUDIODRIVER=dummy
trap 'wineserver -k 2>/dev/null; rm -rf "$work"' EXIT
xvfb_run=(xvfb-run -a -s '-screen 0 1920x1080x24 -noreset') # see tests/e2e/lib.sh's start_xvfb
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
        if [ \$side = linux ]; then cap=(./build/vromcap); bench=(./build/vrom_bench)
        else cap=(wine build-win/vromcap.exe); bench=(wine build-win/vrom_bench.exe); fi
        t0=\$(date +%s.%N); "\${cap[@]}" --dry-run --frames $FRAMES --size $SIZE --start 30000 >/dev/null 2>&1; t1=\$(date +%s.%N)
        awk -v s=\$side -v a=\$t0 -v b=\$t1 'BEGIN {print "cap", s, $FRAMES / (b - a)}'
        "\${bench[@]}" --benchmark_filter='BM_mixBlock/16/48000|BM_music_decode_and_mix' --benchmark_format=csv \\
            2>/dev/null | tr -d '\\r"' | awk -F, -v s=\$side '\$1 ~ /^BM_/ {print (\$1 ~ /mixBlock/ ? "mix" : "music"), s, 1e6 / \$3}'
    done
done
wineserver -k
EOS
"${xvfb_run[@]}" bash "$work/round.sh" >"$work/figures"
for what in cap mix music; do
    linux=$(awk -v w=$what '$1 == w && $2 == "linux" {print $3}' "$work/figures" | median)
    windows=$(awk -v w=$what '$1 == w && $2 == "windows" {print $3}' "$work/figures" | median)
    unit="frames a second (vromcap --dry-run, $FRAMES frames at $SIZE)"
    [ $what = mix ] && unit="blocks a second (BM_mixBlock/16/48000: 16 voices, 2048 frames)"
    [ $what = music ] && unit="blocks a second (BM_music_decode_and_mix: the show's tracks decoded and mixed)"
    awk -v u="$unit" -v l="$linux" -v w="$windows" \
        'BEGIN {printf "%s: Linux %.1f, Windows under Wine %.1f, ratio %.2f\n", u, l, w, w / l}'
done
