#!/usr/bin/env bash
# Cross-builds the Windows program with mingw-w64 into build-windows/src/varnel-assistant.exe
# (one file, no DLLs beside it), prepares a Wine prefix inside the build folder, and builds and
# runs the engine, command-line and window tests under Wine:
#
#   WINEPREFIX=$PWD/build-windows/wine-prefix WINEDEBUG=-all wine build-windows/src/varnel-assistant.exe --help
#
# Safe to run again: it installs only what is missing, makes the Wine prefix once and rebuilds
# only what changed. VARNEL_WINDOWS_TESTS=OFF builds the program alone. A Linux build's
# code_page_936.table (VARNEL_LINUX_BUILD, default build/) is what the code page test compares
# Windows' own converter with; without one that test is skipped.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
cd "$repo"

. scripts/setup.sh
varnel_require_packages "${VARNEL_WINDOWS_PACKAGES[@]}"
varnel_require_wine_locale

build=$repo/build-windows
tests=${VARNEL_WINDOWS_TESTS:-ON}
linux_table=$repo/${VARNEL_LINUX_BUILD:-build}/code_page_936.table
[ -f "$linux_table" ] || linux_table=""

# A prefix of our own: the user's ~/.wine stays untouched, and its first start (slow) is paid once.
export WINEPREFIX=$build/wine-prefix
export WINEDEBUG=-all
# Code page 936 as the ANSI code page, as on the Chinese Windows this tool is made for.
export LC_ALL=zh_CN.UTF-8
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$build"
    echo "build-windows: making the Wine prefix $WINEPREFIX" >&2
    wineboot -i >/dev/null 2>&1
fi
# The window tests make real windows. Without a display, Wine's null graphics driver takes them
# (nothing is drawn, every message still flows); the server restarts to read the setting.
if [ -z "${DISPLAY:-}" ] && ! grep -q '^"Graphics"="null"' "$WINEPREFIX/user.reg"; then
    wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
    wineserver -w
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
    wineserver -p
    wine cmd /c exit >/dev/null 2>&1
    status=0
    ctest --test-dir "$build" -j2 --output-on-failure || status=$?
    wineserver -k || true
    [ $status -eq 0 ] || exit $status
fi
echo "build-windows: $build/src/varnel-assistant.exe" >&2
