# carry between two versions' comparison files (most texts kept at moved offsets, some dropped,
# some new, texts repeated with different translations, chosen by context):
#   - 100,000 + 100,000 entries, every 50th one of four repeated words. Target: well under a second.
#   - 320,000 + 320,000 entries, every other one the same word in seven translations: 160,000
#     candidates of one text, as the short texts of real ascii-all files repeat.
#   - a large pair (VARNEL_BENCH_CARRY_LARGE_MB each, default 1000; 0 skips it): short texts,
#     every fourth translated, every 5000th one of the repeated words; time and peak memory.
set -euo pipefail
generate() {  # generate OLD NEW COUNT REPEAT_EVERY WORDS TRANSLATE_EVERY long|short
    python3 - "$@" <<'PY'
import random, sys
old_path, new_path = sys.argv[1], sys.argv[2]
count, repeat, nwords, translate = (int(a) for a in sys.argv[3:7])
short = sys.argv[7] == "short"
random.seed(17)
words = [b"OK", b"Cancel", b"Open", b"Close"][:nwords]
def text_of(k):
    if k % repeat == 0: return words[(k // repeat) % nwords]
    # Short texts as the ascii-all search finds them, some of them repeated.
    if short: return b"s%x" % ((k * 7919) & 0xFFFFFF)
    return b"Message number %d: \xd6\xd0\xce\xc4 %x" % (k, k * 7919)
def translation_of(k, text):
    if k % repeat == 0: return text + b" #%d" % (k % 7)
    return b"[" + text + b"]" if k % translate == 0 else text
with open(old_path, "wb") as out:
    offset, lines = 4096, []
    for k in range(count):
        text = text_of(k)
        lines.append(b"\r\n%d:%s\r\n%s\r\n" % (offset, text, translation_of(k, text)))
        offset += len(text) + 1 + random.randrange(8)
        if len(lines) >= 65536: out.write(b"".join(lines)); lines.clear()
    out.write(b"".join(lines))
# The new version: 5% dropped, 5% new, the rest kept, everything shifted.
with open(new_path, "wb") as out:
    offset, lines, written = 8192, [], 0
    for k in range(count):
        if random.random() < 0.05: continue
        if random.random() < 0.05:
            extra = b"New text %d" % k
            lines.append(b"\r\n%d:%s\r\n%s\r\n" % (offset, extra, extra)); written += 1
            offset += len(extra) + 1
        text = text_of(k)
        lines.append(b"\r\n%d:%s\r\n%s\r\n" % (offset, text, text)); written += 1
        offset += len(text) + 1 + random.randrange(8)
        if len(lines) >= 65536: out.write(b"".join(lines)); lines.clear()
    while written < count:
        extra = b"Tail text %d" % written
        lines.append(b"\r\n%d:%s\r\n%s\r\n" % (offset, extra, extra)); written += 1
        offset += len(extra) + 1
    out.write(b"".join(lines))
PY
}
# One carry of each pair: best of `rounds` runs, then one more under /usr/bin/time for its peak memory.
measure() {  # measure NAME ROUNDS
    local name=$1 rounds=$2
    local old="$VARNEL_BENCH_WORK/carry.$name.old.a.txt" pristine="$VARNEL_BENCH_WORK/carry.$name.new.pristine.a.txt"
    local new="$VARNEL_BENCH_WORK/carry.$name.new.a.txt" report="$VARNEL_BENCH_WORK/carry.$name.report.txt"
    local best="" took round
    for ((round = 0; round < rounds; ++round)); do
        cp "$pristine" "$new"
        took=$(best_of 1 "$VARNEL_BIN" carry "$old" "$new" --no-backup --report "$report")
        if [ -z "$best" ] || awk -v a="$took" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$took; fi
    done
    cp "$pristine" "$new"
    local peak
    peak=$(/usr/bin/time -v "$VARNEL_BIN" carry "$old" "$new" --no-backup --report "$report" 2>&1 >/dev/null |
        awk -F': ' '/Maximum resident set size/ { printf "%d", $2 / 1024 }')
    local copy
    copy=$(best_of 3 sh -c 'cp "$1" "$3.copy1" && cp "$2" "$3.copy2"' sh "$old" "$pristine" "$VARNEL_BENCH_WORK/carry")
    local megabytes=$(( ($(stat -c %s "$old") + $(stat -c %s "$pristine")) / 1000000 ))
    echo "carry $name (${megabytes}MB): varnel ${best}s, peak ${peak} MB; cp of both files ${copy}s, $(ratio "$best" "$copy")x"
    rm -f "$new" "$report" "$VARNEL_BENCH_WORK"/carry.copy*
}
work="$VARNEL_BENCH_WORK/carry"
[ -f "$work.100k.old.a.txt" ] || generate "$work.100k.old.a.txt" "$work.100k.new.pristine.a.txt" 100000 50 4 1 long
measure 100k 5
[ -f "$work.duplicates.old.a.txt" ] ||
    generate "$work.duplicates.old.a.txt" "$work.duplicates.new.pristine.a.txt" 320000 2 1 1 long
measure duplicates 1
large_mb=${VARNEL_BENCH_CARRY_LARGE_MB:-1000}
if [ "$large_mb" -gt 0 ]; then
    # About 30 bytes an entry.
    [ -f "$work.large.old.a.txt" ] ||
        generate "$work.large.old.a.txt" "$work.large.new.pristine.a.txt" $((large_mb * 1000000 / 30)) 5000 4 4 short
    measure large 1
fi
