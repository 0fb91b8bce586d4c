#!/usr/bin/env bash
# test.sh - installs what the tests need, builds, and runs every test, stage
# by stage, then prints a table of the stages: time, result, count, and what
# each left out and why. A stage that fails does not stop the others; the
# command then exits 1. Each stage's whole output is in build/test-logs/.
#
#   build      the demo, its tools, the tests and the benchmarks (build/)
#   suite      unit, GL and end-to-end tests (ctest in build/)
#   tsan       the concurrency tests under ThreadSanitizer (label tsan, build-tsan/)
#   asan       the suite again under AddressSanitizer + UBSan (build-asan/)
#   fuzz-*     each libFuzzer target for 60 seconds (build-fuzz/)
#   node       the web build (build-web/) under node against the desktop's
#   chromium, firefox, webkit   the page in each browser, its sound recorded
#   windows    the Windows programs, cross-built (build-win/), their test
#              programs and the end-to-end tests under Wine (scripts/windows.sh)
set -uo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh demo tests web windows || exit 1
LOGS=build/test-logs
rm -rf "$LOGS"
mkdir -p "$LOGS"

# ---- counting what a stage ran ----
ctest_count() { grep -oE 'tests? failed out of [0-9]+' "$1" | tail -n 1 | awk '{print $NF " ctest tests"}'; }
gtest_count() { grep -oE '\[==========\] [0-9]+ tests? from [0-9]+ test suites? ran' "$1" | awk '{s += $2} END {print s + 0 " gtest cases"}'; }
fuzz_count() { grep -oE 'stat::number_of_executed_units: [0-9]+' "$1" | awk '{print $2 " inputs"}'; }
check_count() { echo "$(grep -cE '^(ok|FAIL): ' "$1") checks"; }
windows_count() { echo "$(ctest_count "$1"), $(check_count "$1")"; }
no_count() { echo "-"; }

# ---- the stages ----
build_all() { scripts/build.sh build -DVROM_TESTS=ON -DVROM_BENCH=ON; }
suite() { (cd build && ctest --output-on-failure --timeout 900 -LE soak); }
tsan() {
    cmake -S . -B build-tsan -DVROM_SANITIZE=thread -DVROM_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null &&
        cmake --build build-tsan -j"$(nproc)" --target tsan_tests &&
        (cd build-tsan && ctest -V --timeout 900 -L tsan)
}
# The install test (packaging) and the sound-server test (how the servers
# route the stream) run only in the suite: they reach no code of the demo's
# that the other tests do not, and the stage's time is better spent there.
asan() {
    cmake -S . -B build-asan -DVROM_SANITIZE=address -DVROM_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null &&
        cmake --build build-asan -j"$(nproc)" &&
        (cd build-asan && ctest --output-on-failure --timeout 900 -LE soak -E '^(e2e_install|e2e_sound_servers)$')
}
fuzz() { scripts/fuzz.sh 60 "$1"; }
node_stage() { scripts/web.sh && bash tests/web/node_test.sh; }
browser() { BROWSERS=$1 bash tests/web/browser_test.sh; }

minutes() { awk -v s="$1" 'BEGIN {printf "%.1f", s / 60}'; }
rows=()
failed=0
passed=0
# stage NAME COUNTER LEFT-OUT COMMAND...: runs COMMAND, its output on the
# screen and in $LOGS/NAME.log, and keeps a row for the table. Lines of the
# output that begin "left out: " join LEFT-OUT.
stage() {
    local name=$1 counter=$2 left=$3; shift 3
    local log="$LOGS/$name.log" began=$SECONDS status result
    echo "== $name"
    "$@" 2>&1 | tee "$log"
    status=${PIPESTATUS[0]}
    if [ "$status" -eq 0 ]; then result=passed; passed=$((passed + 1)); else result="FAILED ($status)"; failed=$((failed + 1)); fi
    local extra
    extra=$(sed -n 's/^left out: //p' "$log" | sort -u | paste -sd ';' -)
    [ -n "$extra" ] && left="${left:+$left; }$extra"
    rows+=("$(printf '%s\t%s\t%s\t%s\t%s' "$name" "$(minutes $((SECONDS - began)))" "$result" \
                                         "$("$counter" "$log")" "${left:--}")")
}

stage build no_count "" build_all
stage suite ctest_count "the 10-minute soak run (ctest -L soak)" suite
stage tsan gtest_count "tests not marked for it (suites named Concurrency*, programs marked THREADS)" tsan
stage asan ctest_count "the soak run; the install and sound-server tests (the suite runs them)" asan
for target in wavstream play image shader; do
    stage "fuzz-$target" fuzz_count "" fuzz "$target"
done
stage node check_count "" node_stage
stage chromium check_count "" browser chromium
stage firefox check_count "" browser firefox
stage webkit check_count "" browser webkit
stage windows windows_count "" scripts/windows.sh test

echo
echo "== summary"
{
    printf 'stage\tminutes\tresult\tcount\tleft out\n'
    printf '%s\n' "${rows[@]}"
} | column -t -s $'\t'
echo "total: $(minutes $SECONDS) minutes"
echo "stages: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
