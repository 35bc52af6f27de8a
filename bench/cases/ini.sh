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
copy=$(best_of 5 cp "$comparison" "$VARNEL_BENCH_WORK/ini.copy")
to_ini=$(best_of 5 "$VARNEL_BIN" to-ini "$comparison" "$ini")
from_ini=$(best_of 5 "$VARNEL_BIN" from-ini "$comparison" "$ini" --no-backup)
from_ini_backup=$(best_of 5 "$VARNEL_BIN" from-ini "$comparison" "$ini")
echo "to-ini ${megabytes}MB: varnel ${to_ini}s, cp ${copy}s, $(ratio "$to_ini" "$copy")x the copy (target <= 3x)"
echo "from-ini ${megabytes}MB: varnel ${from_ini}s, cp ${copy}s, $(ratio "$from_ini" "$copy")x the copy (target <= 3x)"
echo "from-ini with its .BAK copy ${megabytes}MB: varnel ${from_ini_backup}s, $(ratio "$from_ini_backup" "$copy")x the copy"
rm -f "$VARNEL_BENCH_WORK/ini.copy" "$comparison.BAK"
