#!/usr/bin/env bash
# demo.sh [x] - installs what the demo needs and is missing, builds the demo
# and its tools (not the tests or the benchmarks), and starts it from the
# repository root (it reads assets/ from there). Any argument: a 960 x 540
# window; none: full screen.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh demo
scripts/build.sh build -DVROM_TESTS=OFF -DVROM_BENCH=OFF
exec ./build/vrom2022 "$@"
