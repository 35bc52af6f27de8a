# "ASCII[VA]" and "UniCode[VA]" against strings -a -n 2 on two generated 120 MB PE32 programs:
#  - program-like: per MiB 384 KiB of code-like bytes with an address every 48 bytes, 96 KiB of
#    ASCII and UTF-16LE strings, 32 KiB of pointer tables and 512 KiB of compressed-looking data;
#  - dense: per MiB 256 KiB of strings, 512 KiB of code with an address every 24 bytes and
#    256 KiB of pointer tables (about 13 million pointers in all: a worst case).
# and on a 120 MB PE32+ program made like the program-like one (image base 0x140000000, code
# sections): a RIP-relative lea every 48 bytes of code, tables of 64-bit addresses. Its VA time
# is set beside the PE32 one on the program-like file of the same size (bar: within 1.5 times).
set -euo pipefail
make_pe() {
    python3 - "$@" <<'PY'
import os, random, struct, sys
path, kind = sys.argv[1], sys.argv[2]
random.seed(9)
wide = kind == "program64"
base, header, chunk_size, chunks = (0x140000000 if wide else 0x400000), 0x1000, 1 << 20, 120
if kind == "dense":
    strings_part, code_part, table_part, code_step = 256 << 10, 512 << 10, 256 << 10, 24
else:
    strings_part, code_part, table_part, code_step = 96 << 10, 384 << 10, 32 << 10, 48
# One template chunk: strings, code with addresses, a pointer table, then random data. Each copy
# adds its own position to the addresses.
words = [b"Open", b"Save as...", b"Cancel", b"%d files", b"Hello, world", b"OK", b"Error %s"]
chunk = bytearray()
targets = []
while len(chunk) < strings_part:
    targets.append(len(chunk))
    word = random.choice(words)
    chunk += word + b"\0" if random.random() < 0.7 else word.decode().encode("utf-16le") + b"\0\0"
chunk = chunk[:strings_part]
targets = [t for t in targets if t < strings_part - 32]
code_table = bytes(0 if v < 40 else v for v in range(256))
chunk += random.randbytes(code_part).translate(code_table)
chunk += bytes(table_part)
chunk += os.urandom(chunk_size - len(chunk))
pointer = 8 if wide else 4
# In a 64-bit program code refers through leas (7 bytes), tables through 8-byte addresses.
code_slots = [(strings_part + at, random.choice(targets)) for at in range(0, code_part - (8 if wide else 4), code_step)]
table_slots = [(at, random.choice(targets))
               for at in range(strings_part + code_part, strings_part + code_part + table_part, pointer)]
image = bytearray(header + chunk_size * chunks)
image[0:2] = b"MZ"
struct.pack_into("<I", image, 60, 64)
image[64:68] = b"PE\0\0"
third = chunk_size * chunks // 3
sections = [(header, third), (header + third, third), (header + 2 * third, chunk_size * chunks - 2 * third)]
struct.pack_into("<HH", image, 64 + 4, 0x8664 if wide else 0x14C, len(sections))
struct.pack_into("<H", image, 64 + 20, 240 if wide else 224)
struct.pack_into("<H", image, 64 + 24, 0x20B if wide else 0x10B)
if wide:
    struct.pack_into("<Q", image, 64 + 48, base)
else:
    struct.pack_into("<I", image, 64 + 52, base)
for k, (start, length) in enumerate(sections):
    at = 64 + (264 if wide else 248) + 40 * k
    image[at:at + 8] = b".sect%d\0\0" % k
    struct.pack_into("<IIII", image, at + 8, length, start, length, start)  # address = file offset
    if wide:
        struct.pack_into("<I", image, at + 36, 0x60000020)  # code, execute, read
for c in range(chunks):
    origin = header + c * chunk_size
    image[origin:origin + chunk_size] = chunk
    for at, target in code_slots:
        if wide:  # lea rax, [rip + disp32]; the address is the file offset
            image[origin + at:origin + at + 3] = b"\x48\x8d\x05"
            struct.pack_into("<i", image, origin + at + 3, (origin + target) - (origin + at + 7))
        else:
            struct.pack_into("<I", image, origin + at, base + origin + target)
    for at, target in table_slots:
        struct.pack_into("<Q" if wide else "<I", image, origin + at, base + origin + target)
open(path, "wb").write(image)
PY
}
declare -A ascii_time
for kind in program dense program64; do
    file="$VARNEL_BENCH_WORK/va_$kind.exe"
    [ -f "$file" ] || make_pe "$file" "$kind"
    ascii=$(best_of 3 "$VARNEL_BIN" extract "$file" "$VARNEL_BENCH_WORK/out.a.txt" --mode ascii-va)
    unicode=$(best_of 3 "$VARNEL_BIN" extract "$file" "$VARNEL_BENCH_WORK/out.u.txt" --mode unicode-va)
    theirs=$(best_of 3 strings -a -n 2 "$file")
    ascii_time[$kind]=$ascii
    if [ "$kind" = program64 ]; then
        echo "va 120MB PE32+ (program): ascii-va ${ascii}s, unicode-va ${unicode}s, strings -a -n 2 ${theirs}s," \
             "speed-up $(ratio "$theirs" "$ascii")x / $(ratio "$theirs" "$unicode")x;" \
             "ascii-va time / PE32 program's $(ratio "$ascii" "${ascii_time[program]}")x (bar 1.5)"
    else
        echo "va 120MB PE32 ($kind): ascii-va ${ascii}s, unicode-va ${unicode}s, strings -a -n 2 ${theirs}s," \
             "speed-up $(ratio "$theirs" "$ascii")x / $(ratio "$theirs" "$unicode")x"
    fi
done
