# "Delphi字串" and "VB字串" on 50 MB and 100 MB of the same mix (Delphi and VB string records,
# runs of FF and zero bytes, binary data): the time should double with the size.
set -euo pipefail
small="$VARNEL_BENCH_WORK/delphi_vb_50.bin"
large="$VARNEL_BENCH_WORK/delphi_vb_100.bin"
if [ ! -f "$large" ]; then
    python3 - "$small" "$large" <<'PY'
import random, struct, sys
random.seed(3)
words = [b"Open", b"Save as...", b"Cancel", b"%d files", b"Hello, world", b"OK"]
chunk = bytearray()
while len(chunk) < 1 << 20:
    r = random.random()
    word = random.choice(words)
    if r < 0.25:
        chunk += b"\xff\xff\xff\xff" + struct.pack("<i", len(word)) + word + b"\0"
    elif r < 0.5:
        text = word.decode().encode("utf-16le")
        chunk += struct.pack("<I", len(text)) + text + b"\0\0"
    elif r < 0.6:
        chunk += b"\xff" * random.randrange(1, 4096)
    elif r < 0.7:
        chunk += b"\0" * random.randrange(1, 64)
    else:
        chunk += random.randbytes(random.randrange(1, 64))
for path, count in ((sys.argv[1], 50), (sys.argv[2], 100)):
    with open(path, "wb") as out:
        for _ in range(count):
            out.write(chunk)
PY
fi
for mode in delphi vb; do
    t50=$(best_of 3 "$VARNEL_BIN" extract "$small" "$VARNEL_BENCH_WORK/out.$mode.txt" --mode "$mode")
    t100=$(best_of 3 "$VARNEL_BIN" extract "$large" "$VARNEL_BENCH_WORK/out.$mode.txt" --mode "$mode")
    echo "$mode: 50MB ${t50}s, 100MB ${t100}s, ratio $(ratio "$t100" "$t50") (2.00 is linear)"
done
