# carry between two comparison files of 100,000 entries each (versions of one program: most texts
# kept at moved offsets, some dropped, some new, a few texts repeated with different translations).
# Target: well under a second.
set -euo pipefail
old="$VARNEL_BENCH_WORK/carry.old.a.txt"
pristine="$VARNEL_BENCH_WORK/carry.new.pristine.a.txt"
new="$VARNEL_BENCH_WORK/carry.new.a.txt"
report="$VARNEL_BENCH_WORK/carry.report.txt"
if [ ! -f "$old" ]; then
    python3 - "$old" "$pristine" <<'PY'
import random, sys
random.seed(17)
count = 100_000
# Distinct texts mostly; every 50th one of a few repeated words, translated by context.
words = [b"OK", b"Cancel", b"Open", b"Close"]
texts = [words[k % 4] if k % 50 == 0 else b"Message number %d: \xd6\xd0\xce\xc4 %x" % (k, k * 7919) for k in range(count)]
def write(path, entries):
    with open(path, "wb") as out:
        out.write(b"".join(b"\r\n%d:%s\r\n%s\r\n" % e for e in entries))
old, offset = [], 4096
for k, text in enumerate(texts):
    old.append((offset, text, b"[" + text + b"]" if text not in words else text + b" #%d" % (k % 7)))
    offset += len(text) + 1 + random.randrange(8)
# The new version: 5% dropped, 5% new, the rest kept, everything shifted.
new, offset = [], 8192
for k, text in enumerate(texts):
    if random.random() < 0.05:
        continue
    if random.random() < 0.05:
        extra = b"New text %d" % k
        new.append((offset, extra, extra))
        offset += len(extra) + 1
    new.append((offset, text, text))
    offset += len(text) + 1 + random.randrange(8)
while len(new) < count:
    extra = b"Tail text %d" % len(new)
    new.append((offset, extra, extra))
    offset += len(extra) + 1
write(sys.argv[1], old)
write(sys.argv[2], new[:count])
PY
fi
best=""
for round in 1 2 3 4 5; do
    cp "$pristine" "$new"
    took=$(best_of 1 "$VARNEL_BIN" carry "$old" "$new" --no-backup --report "$report")
    if [ -z "$best" ] || awk -v a="$took" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$took; fi
done
copy=$(best_of 5 sh -c 'cp "$1" "$3.copy1" && cp "$2" "$3.copy2"' sh "$old" "$pristine" "$VARNEL_BENCH_WORK/carry")
megabytes=$(( ($(stat -c %s "$old") + $(stat -c %s "$pristine")) / 1000000 ))
echo "carry 100,000 + 100,000 entries (${megabytes}MB): varnel ${best}s (target well under 1s)," \
     "cp of both files ${copy}s, $(ratio "$best" "$copy")x"
rm -f "$new" "$report" "$VARNEL_BENCH_WORK"/carry.copy*
