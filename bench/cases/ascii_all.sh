# "ASCII[全部]" against strings -a -n 2 on a 120 MB file of mixed text and binary.
set -euo pipefail
file="$VARNEL_BENCH_WORK/ascii_all.bin"
if [ ! -f "$file" ]; then
    python3 - "$file" <<'PY'
import random, sys
random.seed(7)
words = [b"Open", b"Save as...", b"Cancel", b"%d files", b"\xd6\xd0\xce\xc4", b"Hello, world", b"OK"]
chunk = bytearray()
while len(chunk) < 1 << 20:
    r = random.random()
    if r < 0.4:
        chunk += random.choice(words) + b"\0"
    elif r < 0.7:
        chunk += bytes(random.randrange(256) for _ in range(random.randrange(1, 24)))
    else:
        chunk += b"\0" * random.randrange(1, 16)
with open(sys.argv[1], "wb") as out:
    for _ in range(120):
        out.write(chunk)
PY
fi
ours=$(best_of 3 "$VARNEL_BIN" extract "$file" "$VARNEL_BENCH_WORK/out.a.txt" --mode ascii-all)
theirs=$(best_of 3 strings -a -n 2 "$file")
echo "ascii-all 120MB: varnel ${ours}s, strings -a -n 2 ${theirs}s, speed-up $(ratio "$theirs" "$ours")x"
