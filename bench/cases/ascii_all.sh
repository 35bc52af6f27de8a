# "ASCII[全部]" against strings -a -n 2, both writing their output to a file.
# Two inputs of 120 MB: real program code (the machine's shared libraries and the nsis stubs,
# concatenated), and a synthetic worst case dense with short strings (one per 18 bytes).
set -euo pipefail
real="$VARNEL_BENCH_WORK/ascii_all_real.bin"
dense="$VARNEL_BENCH_WORK/ascii_all_dense.bin"
if [ ! -f "$real" ]; then
    for f in /usr/lib/x86_64-linux-gnu/*.so* /usr/share/nsis/Stubs/*; do
        [ -f "$f" ] && cat "$f"
    done | head -c 125829120 >"$real" || true
fi
if [ ! -f "$dense" ]; then
    python3 - "$dense" <<'PY'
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
for input in "$real" "$dense"; do
    name=$(basename "$input" .bin)
    ours=$(best_of 3 "$VARNEL_BIN" extract "$input" "$VARNEL_BENCH_WORK/out.a.txt" --mode ascii-all)
    mixed=$(best_of 3 "$VARNEL_BIN" extract "$input" "$VARNEL_BENCH_WORK/out.a.txt" --mode ascii-all --english --gbk)
    theirs=$(best_of 3 sh -c 'strings -a -n 2 "$1" >"$2"' sh "$input" "$VARNEL_BENCH_WORK/out.strings")
    echo "$name: ascii-all ${ours}s (x$(ratio "$theirs" "$ours")), with --gbk ${mixed}s (x$(ratio "$theirs" "$mixed")), strings -a -n 2 ${theirs}s"
done
