# "ASCII[VA]" and "UniCode[VA]" against strings -a -n 2 on a generated 120 MB PE32 program:
# code-like bytes with pointers in them, ASCII and UTF-16LE strings, and pointer tables.
set -euo pipefail
file="$VARNEL_BENCH_WORK/va.exe"
if [ ! -f "$file" ]; then
    python3 - "$file" <<'PY'
import random, struct, sys
random.seed(9)
base, header, chunk_size, chunks = 0x400000, 0x1000, 1 << 20, 120
# The template chunk: strings, then code with pointers, then a pointer table. Pointer slots
# hold offsets inside the chunk; each copy adds its own position.
strings_part, code_part = 256 << 10, 512 << 10
chunk = bytearray()
targets = []
words = [b"Open", b"Save as...", b"Cancel", b"%d files", b"Hello, world", b"OK", b"Error %s"]
while len(chunk) < strings_part:
    targets.append(len(chunk))
    if random.random() < 0.7:
        chunk += random.choice(words) + b"\0"
    else:
        chunk += random.choice(words).decode().encode("utf-16le") + b"\0\0"
chunk = chunk[:strings_part]
targets = [t for t in targets if t < strings_part - 32]
code_table = bytes(range(256)).translate(bytes(0 if v < 40 else v for v in range(256)))
code = bytearray(random.randbytes(code_part).translate(code_table))
slots = []
for at in range(0, code_part - 4, 24):
    slots.append((strings_part + at, random.choice(targets)))
table_start = strings_part + code_part
for at in range(table_start, chunk_size - 4, 4):
    slots.append((at, random.choice(targets)))
chunk += code + bytes(chunk_size - strings_part - code_part)
size = header + chunk_size * chunks
image = bytearray(size)
image[0:2] = b"MZ"
struct.pack_into("<I", image, 60, 64)
image[64:68] = b"PE\0\0"
third = chunk_size * chunks // 3
sections = [(header, third), (header + third, third), (header + 2 * third, chunk_size * chunks - 2 * third)]
struct.pack_into("<HHHI", image, 64 + 4, 0x14C, len(sections), 0, 0)
struct.pack_into("<H", image, 64 + 20, 224)
struct.pack_into("<H", image, 64 + 24, 0x10B)
struct.pack_into("<I", image, 64 + 52, base)
for k, (start, length) in enumerate(sections):
    at = 64 + 248 + 40 * k
    image[at:at + 8] = b".sect%d\0\0" % k
    struct.pack_into("<IIII", image, at + 8, length, start, length, start)   # VA = file offset
for c in range(chunks):
    origin = header + c * chunk_size
    image[origin:origin + chunk_size] = chunk
    for at, target in slots:
        struct.pack_into("<I", image, origin + at, base + origin + target)
open(sys.argv[1], "wb").write(image)
PY
fi
ascii=$(best_of 3 "$VARNEL_BIN" extract "$file" "$VARNEL_BENCH_WORK/out.a.txt" --mode ascii-va)
unicode=$(best_of 3 "$VARNEL_BIN" extract "$file" "$VARNEL_BENCH_WORK/out.u.txt" --mode unicode-va)
theirs=$(best_of 3 strings -a -n 2 "$file")
echo "va 120MB PE32: ascii-va ${ascii}s, unicode-va ${unicode}s, strings -a -n 2 ${theirs}s," \
     "speed-up $(ratio "$theirs" "$ascii")x / $(ratio "$theirs" "$unicode")x"
