#!/usr/bin/env bash
# Cross-builds the Windows program with mingw-w64 into build-windows/src/varnel-assistant.exe
# (one file, no DLLs beside it), prepares a Wine prefix inside the build folder, and builds and
# runs the engine, command-line and window tests under Wine:
#
#   WINEPREFIX=$PWD/build-windows/wine-prefix WINEDEBUG=-all wine build-windows/src/varnel-assistant.exe --help
#
# That prefix is the tests': its windows go to Wine's null graphics driver and are never seen. The
# window itself is tried in a prefix of its own that draws on the display, which Wine makes on
# its first start there:
#
#   WINEPREFIX=$PWD/build-windows/wine-prefix-window WINEDEBUG=-all wine build-windows/src/varnel-assistant.exe
#
# Safe to run again: it installs only what is missing, makes the Wine prefix once (and again when
# Wine no longer starts in it) and rebuilds only what changed. VARNEL_WINDOWS_TESTS=OFF builds the
# program alone; VARNEL_WINDOWS_BUILD_DIR names another build folder. A Linux build's
# code_page_936.table (VARNEL_LINUX_BUILD, default build/) is what the code page test compares
# Windows' own converter with; without one that test is skipped.
set -Eeuo pipefail
# A command that fails ends the script, and says so: exit statuses of Wine's alone tell nothing.
trap 'status=$?; echo "build-windows: failed with status $status: $BASH_COMMAND (${BASH_SOURCE[0]##*/}, line $LINENO)" >&2' ERR
repo=$(cd "$(dirname "$0")/.." && pwd)
cd "$repo"

. scripts/setup.sh
varnel_require_packages "${VARNEL_WINDOWS_PACKAGES[@]}"
varnel_require_wine_locale

build=${VARNEL_WINDOWS_BUILD_DIR:-build-windows}
[[ $build = /* ]] || build=$repo/$build
tests=${VARNEL_WINDOWS_TESTS:-ON}
linux_table=$repo/${VARNEL_LINUX_BUILD:-build}/code_page_936.table
[ -f "$linux_table" ] || linux_table=""

# A prefix of our own: the user's ~/.wine stays untouched, and its first start (slow) is paid once.
export WINEPREFIX=$build/wine-prefix
export WINEDEBUG=-all
# Code page 936 as the ANSI code page, as on the Chinese Windows this tool is made for.
export LC_ALL=zh_CN.UTF-8
trap varnel_end_wine_server EXIT
if [ -f "$WINEPREFIX/system.reg" ] && ! varnel_wine_prefix_starts; then
    echo "build-windows: Wine does not start in the prefix $WINEPREFIX (made before wine32 was installed," \
        "or its first start was cut short): making it again" >&2
    wineserver -k >/dev/null 2>&1 || true
    rm -rf "$WINEPREFIX"
fi
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$build"
    echo "build-windows: making the Wine prefix $WINEPREFIX" >&2
    if ! wineboot -i >"$build/wineboot.log" 2>&1; then
        echo "build-windows: wineboot could not make the Wine prefix $WINEPREFIX (its output: $build/wineboot.log)" >&2
        exit 1
    fi
    made_prefix=yes
fi
# The window tests make real windows. In this prefix Wine's null graphics driver takes them,
# display or none (nothing is drawn, every message still flows); the server restarts to read the
# setting, unless a Wine program keeps it running.
if ! grep -qs '^"Graphics"="null"' "$WINEPREFIX/user.reg"; then
    wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
    timeout 60 wineserver -w || true
fi
if [ "${made_prefix:-no}" = yes ] && ! varnel_wine_prefix_starts; then
    echo "build-windows: Wine does not start in the new prefix $WINEPREFIX either ('wine cmd /c exit' fails" \
        "or hangs): see $build/wineboot.log, and whether wine32 runs on this machine (varnel_require_wine32)" >&2
    exit 1
fi

cmake -S "$repo" -B "$build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-w64-x86_64.cmake" \
    -DVARNEL_ENGINES_ONLY=ON -DVARNEL_BUILD_TESTS="$tests" -DVARNEL_WERROR="${VARNEL_WERROR:-OFF}" \
    -DVARNEL_LINUX_CODE_PAGE_TABLE="$linux_table" >/dev/null
cmake --build "$build" -j2

if [ "$tests" = ON ]; then
    # One Wine server, started and settled before the first test and kept for the whole run: a
    # test that started while the server was starting or shutting down between two tests has
    # failed to start at all ("ShellExecuteEx failed") and hung for minutes.
    varnel_start_wine_server build-windows
    wine cmd /c exit >/dev/null 2>&1
    status=0
    ctest --test-dir "$build" -j2 --output-on-failure || status=$?
    varnel_end_wine_server
    if [ $status -ne 0 ]; then
        echo "build-windows: the Windows tests failed (ctest exited with status $status)" >&2
        exit $status
    fi
fi
echo "build-windows: $build/src/varnel-assistant.exe" >&2
