# A write-back of 100,000 entries into a 60 MB program file, against copying that file three
# times with cp (the backup, the undo copy and the save are three whole-file writes).
set -euo pipefail
program="$VARNEL_BENCH_WORK/write_back.exe"
pristine="$VARNEL_BENCH_WORK/write_back.pristine"
comparison="$VARNEL_BENCH_WORK/write_back.exe.a.txt"
if [ ! -f "$pristine" ]; then
    python3 - "$pristine" "$comparison" <<'PY'
import os, random, sys
random.seed(11)
slot, count = 600, 100000
image = bytearray(os.urandom(slot * count))
entries = []
for k in range(count):
    at = k * slot + 100
    text = b"String number %06d" % k
    image[at:at + len(text) + 12] = text + bytes(12)
    kind = k % 4
    if k % 100 == 99:
        translation = text + b" that is far too long"    # over-long: goes to the report
    elif kind == 0:
        translation = b"Kurz %d" % k                      # shorter: padded
    elif kind == 1:
        translation = text.swapcase()                     # same length
    elif kind == 2:
        translation = text + b"\\t+6"                     # longer: borrows zero bytes
    else:
        translation = text                                # unchanged
    entries.append(b"\r\n%d:%s\r\n%s\r\n" % (at, text, translation))
open(sys.argv[1], "wb").write(image)
open(sys.argv[2], "wb").write(b"".join(entries))
PY
fi
best=""
for _ in 1 2 3; do
    cp "$pristine" "$program"
    start=$(date +%s%N)
    "$VARNEL_BIN" write-back "$program" "$comparison" >/dev/null
    end=$(date +%s%N)
    if [ -z "$best" ] || [ $((end - start)) -lt "$best" ]; then best=$((end - start)); fi
done
ours=$(awk -v ns="$best" 'BEGIN { printf "%.3f\n", ns / 1e9 }')
copies=$(best_of 3 bash -c "cp '$pristine' '$program.c1' && cp '$pristine' '$program.c2' && cp '$pristine' '$program.c3'")
rm -f "$program" "$program.BAK" "$program.c1" "$program.c2" "$program.c3" "${comparison}_超长字串.txt"
echo "write-back 100000 entries into 60MB: varnel ${ours}s, cp x3 ${copies}s, ratio $(ratio "$ours" "$copies")x (target at most 3x)"
