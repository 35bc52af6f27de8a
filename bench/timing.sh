# Helpers for bench/cases/*.sh (sourced by bench/compare.sh).
# best_of N COMMAND...: the best wall time in seconds of N runs, output discarded.
# The clock is the shell's own: starting a `date` takes milliseconds, which would weigh on the
# faster tool.
best_of() {
    local runs=$1; shift
    local best="" start end took
    for ((k = 0; k < runs; ++k)); do
        start=${EPOCHREALTIME/[.,]/}
        "$@" >/dev/null 2>&1 || true
        end=${EPOCHREALTIME/[.,]/}
        took=$((end - start))
        if [ -z "$best" ] || [ "$took" -lt "$best" ]; then best=$took; fi
    done
    awk -v us="$best" 'BEGIN { printf "%.3f\n", us / 1e6 }'
}
# ratio A B: A / B with two decimals.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f\n", (b > 0 ? a / b : 0) }'; }
export -f best_of ratio
