#!/usr/bin/env bash
# Cross-builds the Windows program with mingw-w64 into build-windows/src/varnel-assistant.exe
# (one file, no DLLs beside it) and prepares a Wine prefix inside the build folder to run it:
#
#   WINEPREFIX=$PWD/build-windows/wine-prefix WINEDEBUG=-all wine build-windows/src/varnel-assistant.exe --help
#
# Safe to run again: it installs only what is missing, makes the Wine prefix once and rebuilds
# only what changed.
#
# VARNEL_WINDOWS_TESTS=ON also builds the tests and runs them under Wine.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
cd "$repo"

. scripts/setup.sh
varnel_require_packages "${VARNEL_WINDOWS_PACKAGES[@]}"

build=$repo/build-windows
tests=${VARNEL_WINDOWS_TESTS:-OFF}

# A prefix of our own: the user's ~/.wine stays untouched, and its first start (slow) is paid once.
export WINEPREFIX=$build/wine-prefix
export WINEDEBUG=-all
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$build"
    echo "build-windows: making the Wine prefix $WINEPREFIX" >&2
    wineboot -i >/dev/null 2>&1
fi

cmake -S "$repo" -B "$build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-w64-x86_64.cmake" \
    -DVARNEL_ENGINES_ONLY=ON -DVARNEL_BUILD_TESTS="$tests" >/dev/null
cmake --build "$build" -j2

if [ "$tests" = ON ]; then
    ctest --test-dir "$build" -j2 --output-on-failure
fi
echo "build-windows: $build/src/varnel-assistant.exe" >&2
