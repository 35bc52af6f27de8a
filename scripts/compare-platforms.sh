#!/usr/bin/env bash
# The Linux and the Windows program must make the same bytes from the same files. For each test
# fixture and each NSIS stub, both executables run the same jobs in folders of their own:
# extract in every search mode (several encoding classes), then to-ini, from-ini with a
# translated ini, write-back (ASCII, UniCode and resource methods) and restore. After each job the two
# folders must hold the same file names with the same bytes, and both runs the same exit status.
#
#   scripts/compare-platforms.sh LINUX_EXECUTABLE WINDOWS_EXECUTABLE
#
# The Windows executable runs under Wine with the ANSI code page 936, the setting this tool is
# made for (the UniCode write method reads translations in the ANSI code page on Windows).
set -Eeuo pipefail
# A command that fails ends the script, and says so.
trap 'status=$?; echo "compare-platforms: failed with status $status: $BASH_COMMAND (line $LINENO)" >&2' ERR
repo=$(cd "$(dirname "$0")/.." && pwd)
. "$repo/scripts/setup.sh"
if [ $# -ne 2 ]; then
    echo "usage: scripts/compare-platforms.sh LINUX_EXECUTABLE WINDOWS_EXECUTABLE" >&2
    exit 2
fi
linux_exe=$(realpath "$1")
windows_exe=$(realpath "$2")

export WINEPREFIX=${WINEPREFIX:-$repo/build-windows/wine-prefix}
export WINEDEBUG=-all
# Otherwise every job would differ in its exit status, and say nothing of why.
if [ ! -f "$WINEPREFIX/system.reg" ] || ! LC_ALL=zh_CN.UTF-8 varnel_wine_prefix_starts; then
    echo "compare-platforms: Wine does not start in the prefix $WINEPREFIX: scripts/build-windows.sh makes it (again)" >&2
    exit 1
fi
work=$(mktemp -d)
# One Wine server for all the jobs, as for the Windows tests (scripts/build-windows.sh).
trap 'varnel_end_wine_server; rm -rf "$work"' EXIT
varnel_start_wine_server compare-platforms

programs=("$repo"/tests/fixtures/*.exe "$repo"/tests/fixtures/resource_demo/*.exe /usr/share/nsis/Stubs/*)
failures=0
jobs=0

# Runs one job in both folders (arguments are names relative to the folder) and compares.
both() {
    local linux_status=0 windows_status=0
    (cd "$work/linux" && "$linux_exe" "$@" >/dev/null 2>&1) || linux_status=$?
    (cd "$work/windows" && LC_ALL=zh_CN.UTF-8 wine "$windows_exe" "$@" >/dev/null 2>&1) || windows_status=$?
    jobs=$((jobs + 1))
    local differs=""
    [ "$linux_status" = "$windows_status" ] || differs="exit status $linux_status on Linux, $windows_status on Windows"
    if [ -z "$differs" ] && ! diff -r -q "$work/linux" "$work/windows" >"$work/diff.log" 2>&1; then
        differs=$(cat "$work/diff.log")
    fi
    if [ -n "$differs" ]; then
        echo "compare-platforms: $program_name: $*: $differs" >&2
        failures=$((failures + 1))
    fi
}

# A translation the write-back can check and write: ASCII letters upper-cased, every third value
# a GBK text ("译文", which the UniCode method converts through the ANSI code page), and every fifth
# made longer so that some do not fit.
translate_ini() {
    LC_ALL=C awk 'BEGIN { FS = OFS = "=" }
        /^[0-9]+=/ { key = $1; sub(/^[0-9]+=/, ""); value = toupper($0); ++n
                     if (n % 3 == 0) value = "\322\353\316\304"
                     if (n % 5 == 0) value = value "~~"
                     print key "=" value; next }
        { print }' "$1"
}

for program in "${programs[@]}"; do
    program_name=$(basename "$program")
    rm -rf "$work/linux" "$work/windows"
    mkdir -p "$work/linux" "$work/windows"
    cp "$program" "$work/linux/p.exe"
    cp "$program" "$work/windows/p.exe"

    for mode in ascii-va ascii-all delphi unicode-va unicode-all vb resources dotnet; do
        both extract p.exe "$mode.english.txt" --mode "$mode" --english
        both extract p.exe "$mode.gbk.txt" --mode "$mode" --english --gbk --garbage-filter
    done
    for mode in ascii-all unicode-all; do
        both extract p.exe "$mode.gb2312.txt" --mode "$mode" --gb2312 --min-mixed 4
        both extract p.exe "$mode.big5.txt" --mode "$mode" --english --big5 --escape-quotes
    done

    # The round trip through an ini file, then the write-back and restore of each method.
    for method in ascii unicode resources; do
        case $method in
            ascii) comparison=ascii-va.english.txt ;;
            unicode) comparison=unicode-all.gbk.txt ;;
            resources) comparison=resources.gbk.txt ;;
        esac
        # A mode that stopped on the program left nothing to go on with.
        [ -f "$work/linux/$comparison" ] || continue
        both to-ini "$comparison" "$method.ini"
        translate_ini "$work/linux/$method.ini" >"$work/translated.ini"
        cp "$work/translated.ini" "$work/linux/$method.ini"
        cp "$work/translated.ini" "$work/windows/$method.ini"
        both from-ini "$comparison" "$method.ini"
        both write-back p.exe "$comparison" "--$method"
        both restore p.exe
    done
done

echo "compare-platforms: $jobs jobs on ${#programs[@]} programs, $failures differing"
[ "$failures" -eq 0 ] || exit 1
