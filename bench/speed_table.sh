# The speed bars of the string searches, as one table (sourced by bench/compare.sh after the
# cases, whose files it reuses): each search against GNU strings on the same file, both writing
# their output to a file, medians of 5 runs taken in turn (each command once per round), so that
# a slow spell of the machine falls on all of them alike.
#   - "ASCII[全部]" and "UniCode[全部]" on 120 MB of real program code, in each encoding class:
#     English alone at least 8 times strings' speed, English with a double-byte class at least 5;
#   - "ASCII[VA]" and "UniCode[VA]" on the program-like PE32 and PE32+ files: at least 4.
set -euo pipefail
work=$VARNEL_BENCH_WORK
real=$work/ascii_all_real.bin
rounds=5

labels=() commands=() references=() bars=()
row() {  # label, bar, reference command, our command
    labels+=("$1") bars+=("$2") references+=("$3") commands+=("$4")
}
classes=("English:--english:8" "English + GBK:--english --gbk:5" "English + GB2312:--english --gb2312:5"
         "English + BIG5:--english --big5:5")
for mode in ascii-all unicode-all; do
    name=$([ $mode = ascii-all ] && echo "ASCII[全部]" || echo "UniCode[全部]")
    strings_command=$([ $mode = ascii-all ] && echo "strings -a -n 2" || echo "strings -a -e l -n 2")
    for class in "${classes[@]}"; do
        IFS=: read -r class_name flags bar <<<"$class"
        row "\"$name\", $class_name" "$bar" "$strings_command '$real' >'$work/table.strings'" \
            "'$VARNEL_BIN' extract '$real' '$work/table.$mode.txt' --mode $mode $flags"
    done
done
for kind in program program64; do
    file=$work/va_$kind.exe
    [ -f "$file" ] || continue
    label=$([ $kind = program ] && echo "PE32" || echo "PE32+")
    for mode in ascii-va unicode-va; do
        name=$([ $mode = ascii-va ] && echo "ASCII[VA]" || echo "UniCode[VA]")
        row "\"$name\", program-like $label" 4 "strings -a -n 2 '$file' >'$work/table.strings'" \
            "'$VARNEL_BIN' extract '$file' '$work/table.$mode.txt' --mode $mode"
    done
done

# seconds COMMAND: the wall time of one run, output discarded. The clock is the shell's own
# (starting a `date` takes several milliseconds here, which would weigh on the faster tool).
# Each run starts with nothing waiting to be written: the output the run before left in memory
# (strings' included) would otherwise go to the disk during this run, and slow its writes and
# its flush.
seconds() {
    sync
    local start=${EPOCHREALTIME/[.,]/}
    eval "$1" >/dev/null 2>&1 || true
    local end=${EPOCHREALTIME/[.,]/}
    awk -v us=$((end - start)) 'BEGIN { printf "%.4f\n", us / 1e6 }'
}
median() { tr ' ' '\n' | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

declare -a ours theirs
for ((k = 0; k < ${#labels[@]}; ++k)); do ours[k]="" theirs[k]=""; done
for ((round = 0; round < rounds; ++round)); do
    for ((k = 0; k < ${#labels[@]}; ++k)); do
        ours[k]+=" $(seconds "${commands[k]}")"
        theirs[k]+=" $(seconds "${references[k]}")"
    done
done

echo "| job | varnel-assistant | strings | ratio | bar |"
echo "|---|---|---|---|---|"
failed=0
for ((k = 0; k < ${#labels[@]}; ++k)); do
    mine=$(echo "${ours[k]}" | median)
    reference=$(echo "${theirs[k]}" | median)
    ratio=$(awk -v a="$reference" -v b="$mine" 'BEGIN { printf "%.1f", (b > 0 ? a / b : 0) }')
    met=$(awk -v r="$ratio" -v bar="${bars[k]}" 'BEGIN { print (r >= bar ? "met" : "NOT met") }')
    [ "$met" = met ] || failed=$((failed + 1))
    printf '| %s | %.3f s | %.3f s | %s× | %s× %s |\n' "${labels[k]}" "$mine" "$reference" "$ratio" "${bars[k]}" "$met"
done
echo "bars not met: $failed"
