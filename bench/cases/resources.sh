# A rebuild of the resources of a 10 MB program holding 5,000 resource texts (string tables, a
# menu, a dialog, version information) with every text translated longer, against copying that
# file three times with cp (the write-back's bar: the backup, the undo copy and the save). The
# program's bulk is read-only data, as in a real program, where code and data outweigh the
# resources.
# Needs mingw-w64's compiler and windres; says so and skips without them.
set -euo pipefail
work="$VARNEL_BENCH_WORK/resources"
program="$work/resources.exe"
pristine="$work/resources.pristine"
comparison="$work/resources.exe.r.txt"
if ! command -v x86_64-w64-mingw32-gcc >/dev/null || ! command -v x86_64-w64-mingw32-windres >/dev/null; then
    echo "resources: skipped (no x86_64-w64-mingw32-gcc / windres)"
    exit 0
fi
mkdir -p "$work"
if [ ! -f "$pristine" ]; then
    python3 - "$work" <<'PY'
import os, random, sys
work = sys.argv[1]
random.seed(7)
open(os.path.join(work, "filler.bin"), "wb").write(os.urandom(10 * 1024 * 1024))
lines = ['#include <windows.h>', 'LANGUAGE LANG_ENGLISH, SUBLANG_ENGLISH_US', 'STRINGTABLE', 'BEGIN']
for k in range(1, 4900):
    lines.append('  %d, "Resource string number %d of the program"' % (k, k))
lines += ['END',
          '1 MENU', 'BEGIN', '  POPUP "&File"', '  BEGIN']
lines += ['    MENUITEM "Item %d", %d' % (k, 1000 + k) for k in range(40)]
lines += ['  END', 'END',
          '1 DIALOGEX 0, 0, 200, 100', 'CAPTION "About the program"', 'FONT 9, "MS Shell Dlg"', 'BEGIN']
lines += ['  LTEXT "Label %d", %d, 4, %d, 190, 8' % (k, 2000 + k, 4 + k) for k in range(40)]
lines += ['END',
          '1 VERSIONINFO', 'FILEVERSION 1,0,0,0', 'BEGIN', ' BLOCK "StringFileInfo"', ' BEGIN',
          '  BLOCK "040904B0"', '  BEGIN']
lines += ['   VALUE "Key%d", "Value number %d"' % (k, k) for k in range(20)]
lines += ['  END', ' END', ' BLOCK "VarFileInfo"', ' BEGIN', '  VALUE "Translation", 0x409, 1200', ' END', 'END']

open(os.path.join(work, "resources.rc"), "w").write("\n".join(lines) + "\n")
open(os.path.join(work, "main.c"), "w").write("int main(void) { return 0; }\n")
PY
    (cd "$work" && x86_64-w64-mingw32-windres resources.rc -O coff -o resources.o &&
        x86_64-w64-mingw32-objcopy -I binary -O pe-x86-64 -B i386:x86-64 \
            --rename-section .data=.rdata,alloc,load,readonly,data,contents filler.bin filler.o &&
        x86_64-w64-mingw32-gcc -O1 -s -o "$pristine" main.c filler.o resources.o)
    "$VARNEL_BIN" extract "$pristine" "$comparison" --mode resources >/dev/null 2>&1
    # Every translation line: the text with Chinese around it, longer, as a Chinese label is.
    python3 - "$comparison" <<'PY'
import sys
path = sys.argv[1]
import re
lines = open(path, "rb").read().split(b"\r\n")
k = 0
while k + 1 < len(lines):
    if re.match(rb"^[0-9]+:", lines[k]):
        lines[k + 1] = "中文".encode("gbk") + lines[k + 1] + "（译）".encode("gbk")
        k += 2
    else:
        k += 1
open(path, "wb").write(b"\r\n".join(lines))
PY
fi
texts=$(grep -c '^[0-9]*:' "$comparison" || true)
best=""
for _ in 1 2 3; do
    cp "$pristine" "$program"
    start=$(date +%s%N)
    "$VARNEL_BIN" write-back "$program" "$comparison" >/dev/null 2>&1
    end=$(date +%s%N)
    if [ -z "$best" ] || [ $((end - start)) -lt "$best" ]; then best=$((end - start)); fi
done
ours=$(awk -v ns="$best" 'BEGIN { printf "%.3f\n", ns / 1e9 }')
copies=$(best_of 3 bash -c "cp '$pristine' '$program.c1' && cp '$pristine' '$program.c2' && cp '$pristine' '$program.c3'")
size=$(stat -c %s "$pristine")
rm -f "$program" "$program.BAK" "$program.c1" "$program.c2" "$program.c3" "${comparison}_超长字串.txt"
echo "resources rebuild of $texts texts in a $((size / 1048576))MB program: varnel ${ours}s, cp x3 ${copies}s, ratio $(ratio "$ours" "$copies")x (target at most 2x)"
