# Helpers for bench/cases/*.sh (sourced by bench/compare.sh).
# best_of N COMMAND...: the best wall time in seconds of N runs, output discarded.
best_of() {
    local runs=$1; shift
    local best="" start end
    for ((k = 0; k < runs; ++k)); do
        start=$(date +%s%N)
        "$@" >/dev/null 2>&1 || true
        end=$(date +%s%N)
        if [ -z "$best" ] || [ $((end - start)) -lt "$best" ]; then best=$((end - start)); fi
    done
    awk -v ns="$best" 'BEGIN { printf "%.3f\n", ns / 1e9 }'
}
# ratio A B: A / B with two decimals.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f\n", (b > 0 ? a / b : 0) }'; }
export -f best_of ratio
