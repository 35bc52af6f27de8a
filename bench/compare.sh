#!/usr/bin/env bash
# Runs every comparison in bench/cases/ side by side with its reference tool, on generated files
# of 100 MB or more, and prints one line per measurement, then the table of the speed bars.
# Usage: bench/compare.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
export VARNEL_BENCH_BUILD=${1:-build-release}
export VARNEL_BENCH_WORK=${VARNEL_BENCH_WORK:-$(mktemp -d /tmp/varnel-bench-XXXXXX)}
trap 'rm -rf "$VARNEL_BENCH_WORK"' EXIT
cmake -S . -B "$VARNEL_BENCH_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARNEL_BUILD_TESTS=OFF >/dev/null
cmake --build "$VARNEL_BENCH_BUILD" >/dev/null
export VARNEL_BIN="$PWD/$VARNEL_BENCH_BUILD/src/varnel-assistant"
. bench/timing.sh
for case_script in bench/cases/*.sh; do
    echo "== $(basename "$case_script" .sh)"
    bash "$case_script"
done
echo "== speed bars"
bash bench/speed_table.sh
