# to-xliff and from-xliff of 100,000 entries, each against to-ini and from-ini of the same file.
set -euo pipefail
comparison="$VARNEL_BENCH_WORK/cat.a.txt"
if [ ! -f "$comparison" ]; then
    python3 - "$comparison" <<'PY'
import random, sys
random.seed(13)
texts = [b"Open", b"Save as...", b"Cancel", b"%d files selected", b"\xd6\xd0\xce\xc4\xb2\xcb\xb5\xa5",
         b"Hello, world", b"OK", b"12:30", b"C:\\\\Program Files\\\\demo", b"Name=Value", b"x" * 60]
parts, offset = [], 4096
for k in range(100_000):
    text = random.choice(texts)
    parts.append(b"\r\n%d:%s\r\n%s\r\n" % (offset, text, text))
    offset += len(text) + 1 + random.randrange(40)
with open(sys.argv[1], "wb") as out:
    out.write(b"".join(parts))
PY
fi
xliff="$VARNEL_BENCH_WORK/cat.a.xlf"
ini="$VARNEL_BENCH_WORK/cat.a.ini"
# The files the imports read: every translation a change, so that every line is rewritten.
"$VARNEL_BIN" to-xliff "$comparison" "$xliff" --no-backup >/dev/null 2>&1
"$VARNEL_BIN" to-ini "$comparison" "$ini" --no-backup >/dev/null 2>&1
sed -i 's|<target state="needs-translation">|<target state="translated">T |' "$xliff"
sed -i 's|=|=T |' "$ini"
work="$VARNEL_BENCH_WORK/cat.work.txt"
declare -A best
for round in 1 2 3 4 5; do
    for what in to_xliff to_ini from_xliff from_ini; do
        cp "$comparison" "$work"
        case $what in
            to_xliff) command=("$VARNEL_BIN" to-xliff "$work" "$VARNEL_BENCH_WORK/cat.out.xlf" --no-backup) ;;
            to_ini) command=("$VARNEL_BIN" to-ini "$work" "$VARNEL_BENCH_WORK/cat.out.ini" --no-backup) ;;
            from_xliff) command=("$VARNEL_BIN" from-xliff "$work" "$xliff" --no-backup) ;;
            from_ini) command=("$VARNEL_BIN" from-ini "$work" "$ini" --no-backup) ;;
        esac
        took=$(best_of 1 "${command[@]}")
        if [ -z "${best[$what]:-}" ] || awk -v a="$took" -v b="${best[$what]}" 'BEGIN { exit !(a < b) }'; then
            best[$what]=$took
        fi
    done
done
echo "to-xliff 100,000 entries: varnel ${best[to_xliff]}s, to-ini ${best[to_ini]}s," \
     "$(ratio "${best[to_xliff]}" "${best[to_ini]}")x to-ini (target <= 3x)"
echo "from-xliff 100,000 entries: varnel ${best[from_xliff]}s, from-ini ${best[from_ini]}s," \
     "$(ratio "${best[from_xliff]}" "${best[from_ini]}")x from-ini (target <= 3x)"
rm -f "$work" "$VARNEL_BENCH_WORK"/cat.out.*
