# "UniCode[全部]" against strings -a -e l -n 2 on a 120 MB file of UTF-16LE text (English and
# CJK), binary data and runs of zeros; both text scopes.
set -euo pipefail
file="$VARNEL_BENCH_WORK/unicode_all.bin"
if [ ! -f "$file" ]; then
    python3 - "$file" <<'PY'
import random, sys
random.seed(5)
words = ["Open", "Save as...", "Cancel", "%d files", "Hello, world", "OK", "Properties", "Error %s"]
cjk = ["中文", "文件", "打开文件", "确定"]
chunk = bytearray()
while len(chunk) < 1 << 20:
    r = random.random()
    if r < 0.35:
        chunk += random.choice(words).encode("utf-16le") + b"\0\0"
    elif r < 0.45:
        chunk += random.choice(cjk).encode("utf-16le") + b"\0\0"
    elif r < 0.75:
        chunk += random.randbytes(random.randrange(1, 48))
    else:
        chunk += b"\0" * random.randrange(1, 16)
with open(sys.argv[1], "wb") as out:
    for _ in range(120):
        out.write(chunk)
PY
fi
english=$(best_of 3 "$VARNEL_BIN" extract "$file" "$VARNEL_BENCH_WORK/out.u.txt" --mode unicode-all)
mixed=$(best_of 3 "$VARNEL_BIN" extract "$file" "$VARNEL_BENCH_WORK/out.u.txt" --mode unicode-all --english --gbk)
theirs=$(best_of 3 strings -a -e l -n 2 "$file")
echo "unicode-all 120MB: varnel ${english}s (english), ${mixed}s (english + GBK), strings -a -e l -n 2 ${theirs}s," \
     "speed-up $(ratio "$theirs" "$english")x / $(ratio "$theirs" "$mixed")x"
