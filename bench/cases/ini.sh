# to-ini and from-ini on a 100 MB comparison file, each against cp copying that file.
set -euo pipefail
comparison="$VARNEL_BENCH_WORK/ini.a.txt"
ini="$VARNEL_BENCH_WORK/ini.a.ini"
if [ ! -f "$comparison" ]; then
    python3 - "$comparison" <<'PY'
import random, sys
random.seed(11)
texts = [b"Open", b"Save as...", b"Cancel", b"%d files selected", b"\xd6\xd0\xce\xc4\xb2\xcb\xb5\xa5",
         b"Hello, world", b"OK", b"12:30", b"C:\\\\Program Files\\\\demo", b"Name=Value", b"x" * 60]
parts, size, offset = [], 0, 4096
while size < 100_000_000:
    text = random.choice(texts)
    entry = b"\r\n%d:%s\r\n%s\r\n" % (offset, text, text)
    parts.append(entry)
    size += len(entry)
    offset += len(text) + 1 + random.randrange(40)
with open(sys.argv[1], "wb") as out:
    out.write(b"".join(parts))
PY
fi
"$VARNEL_BIN" to-ini "$comparison" "$ini" >/dev/null
megabytes=$(( $(stat -c %s "$comparison") / 1000000 ))
# An empty comparison file shows what every run costs whatever the size: starting the program,
# the staged write and its flush.
empty_comparison="$VARNEL_BENCH_WORK/ini.empty.txt"
: > "$empty_comparison"
# Rounds that take every command in turn, the best of each kept: a load that comes and goes on
# the machine then weighs on all of them alike.
declare -A best
for round in 1 2 3 4 5; do
    for what in copy durable_copy to_ini from_ini from_ini_backup empty; do
        case $what in
            copy) command=(cp "$comparison" "$VARNEL_BENCH_WORK/ini.copy") ;;
            # The same file operations as the conversions without the conversion: a copy into a
            # temporary beside the target, flushed to the disk, renamed over the target.
            durable_copy) command=(sh -c 'cp "$1" "$2.tmp" && sync "$2.tmp" && mv -f "$2.tmp" "$2"' sh \
                                   "$comparison" "$VARNEL_BENCH_WORK/ini.durable") ;;
            to_ini) command=("$VARNEL_BIN" to-ini "$comparison" "$ini") ;;
            from_ini) command=("$VARNEL_BIN" from-ini "$comparison" "$ini" --no-backup) ;;
            from_ini_backup) command=("$VARNEL_BIN" from-ini "$comparison" "$ini") ;;
            empty) command=("$VARNEL_BIN" to-ini "$empty_comparison" "$VARNEL_BENCH_WORK/ini.empty.ini") ;;
        esac
        took=$(best_of 1 "${command[@]}")
        if [ -z "${best[$what]:-}" ] || awk -v a="$took" -v b="${best[$what]}" 'BEGIN { exit !(a < b) }'; then
            best[$what]=$took
        fi
    done
done
copy=${best[copy]} durable=${best[durable_copy]} to_ini=${best[to_ini]} from_ini=${best[from_ini]}
from_ini_backup=${best[from_ini_backup]} empty=${best[empty]}
echo "to-ini ${megabytes}MB: varnel ${to_ini}s, cp ${copy}s, $(ratio "$to_ini" "$copy")x the copy (target <= 3x)," \
     "$(ratio "$to_ini" "$durable")x a durable replacing copy (${durable}s)"
echo "from-ini ${megabytes}MB: varnel ${from_ini}s, cp ${copy}s, $(ratio "$from_ini" "$copy")x the copy (target <= 3x)," \
     "$(ratio "$from_ini" "$durable")x a durable replacing copy"
echo "from-ini with its .BAK copy ${megabytes}MB: varnel ${from_ini_backup}s, $(ratio "$from_ini_backup" "$copy")x the copy"
echo "to-ini of an empty file (the part of every run that does not grow with the file): ${empty}s"
rm -f "$VARNEL_BENCH_WORK/ini.copy" "$VARNEL_BENCH_WORK/ini.durable" "$comparison.BAK" "$VARNEL_BENCH_WORK"/ini.empty.*
