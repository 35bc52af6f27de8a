# "UniCode[全部]" against strings -a -e l -n 2, both writing their output to a file, both text
# scopes, on real program code (the machine's shared libraries and the nsis stubs, 120 MB) and on
# two generated 120 MB files:
#  - program-like: code-like bytes (one byte in six zero), runs of UTF-16LE strings (English and
#    CJK), runs of ASCII strings and zero padding;
#  - dense: nothing but short UTF-16LE strings, short binary runs and zeros (2.8 million strings:
#    a worst case for the per-string work).
set -euo pipefail
make_file() {
    python3 - "$@" <<'PY'
import random, sys
path, kind = sys.argv[1], sys.argv[2]
random.seed(5)
words = ["Open", "Save as...", "Cancel", "%d files", "Hello, world", "OK", "Properties", "Error %s"]
cjk = ["中文", "文件", "打开文件", "确定"]
code_table = bytes(0 if v < 40 else v for v in range(256))
chunk = bytearray()
while len(chunk) < 1 << 20:
    r = random.random()
    if kind == "dense":
        if r < 0.35:
            chunk += random.choice(words).encode("utf-16le") + b"\0\0"
        elif r < 0.45:
            chunk += random.choice(cjk).encode("utf-16le") + b"\0\0"
        elif r < 0.75:
            chunk += random.randbytes(random.randrange(1, 48))
        else:
            chunk += b"\0" * random.randrange(1, 16)
    elif r < 0.5:
        chunk += random.randbytes(random.randrange(64, 512)).translate(code_table)
    elif r < 0.75:
        for _ in range(random.randrange(1, 8)):
            chunk += random.choice(words + cjk).encode("utf-16le") + b"\0\0"
    elif r < 0.9:
        for _ in range(random.randrange(1, 8)):
            chunk += random.choice(words).encode() + b"\0"
    else:
        chunk += b"\0" * random.randrange(16, 512)
with open(path, "wb") as out:
    for _ in range(120):
        out.write(chunk)
PY
}
real="$VARNEL_BENCH_WORK/unicode_all_real.bin"
if [ ! -f "$real" ]; then
    for f in /usr/share/nsis/Stubs/* /usr/lib/x86_64-linux-gnu/*.so*; do
        [ -f "$f" ] && cat "$f"
    done | head -c 125829120 >"$real" || true
fi
for kind in real program dense; do
    file="$VARNEL_BENCH_WORK/unicode_all_$kind.bin"
    [ -f "$file" ] || make_file "$file" "$kind"
    english=$(best_of 3 "$VARNEL_BIN" extract "$file" "$VARNEL_BENCH_WORK/out.u.txt" --mode unicode-all)
    mixed=$(best_of 3 "$VARNEL_BIN" extract "$file" "$VARNEL_BENCH_WORK/out.u.txt" --mode unicode-all --english --gbk)
    theirs=$(best_of 3 sh -c 'strings -a -e l -n 2 "$1" >"$2"' sh "$file" "$VARNEL_BENCH_WORK/out.strings")
    echo "unicode-all 120MB ($kind): varnel ${english}s (english), ${mixed}s (english + GBK)," \
         "strings -a -e l -n 2 ${theirs}s, speed-up $(ratio "$theirs" "$english")x / $(ratio "$theirs" "$mixed")x"
done
