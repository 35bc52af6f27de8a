#!/usr/bin/env bash
# Renders the main window on each of its four tabs, and the About window, to PNG files in docs/:
# the Qt window (offscreen, no display needed) as docs/window-tab1.png ... docs/window-tab4.png and
# docs/about-window.png, and the Win32 window under Wine as docs/win32-window-tab1.png ...
# docs/win32-about-window.png. VARNEL_WIN32_SCREENSHOTS=OFF leaves the Win32 images out.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/setup.sh
varnel_require_packages "${VARNEL_BUILD_PACKAGES[@]}" fonts-wqy-microhei

build=${VARNEL_SCREENSHOT_BUILD_DIR:-build-release}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARNEL_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target varnel-screenshots >&2
mkdir -p docs
QT_QPA_PLATFORM=offscreen "$build/src/ui/varnel-screenshots" docs

if [ "${VARNEL_WIN32_SCREENSHOTS:-ON}" = ON ]; then
    varnel_require_packages xvfb
    VARNEL_WINDOWS_TESTS=OFF scripts/build-windows.sh
    cmake --build build-windows --target render-win32-screenshots >&2
    # A prefix of its own that draws on a display (the tests' prefix has none), on Xvfb; Wine
    # draws the window frames itself, as there is no window manager there.
    export WINEPREFIX=$PWD/build-windows/wine-prefix-display WINEDEBUG=-all LC_ALL=zh_CN.UTF-8
    images=$(mktemp -d)
    trap 'rm -rf "$images"' EXIT
    cat >"$images/render.sh" <<'RENDER'
[ -f "$WINEPREFIX/system.reg" ] || wineboot -i >/dev/null 2>&1
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
wineserver -w
wine build-windows/src/render-win32-screenshots.exe "$1"
status=$?
wineserver -k
exit $status
RENDER
    xvfb-run -a -s "-screen 0 1280x1024x24" bash "$images/render.sh" "$images"
    python3 scripts/bmp_to_png.py docs "$images"/*.bmp
fi
ls docs/*.png
