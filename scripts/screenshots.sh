#!/usr/bin/env bash
# Renders the main window on each of its four tabs, and the About window, to PNG files in docs/
# (offscreen, no display needed): docs/window-tab1.png ... docs/window-tab4.png, docs/about-window.png.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/setup.sh
varnel_require_packages "${VARNEL_BUILD_PACKAGES[@]}" fonts-wqy-microhei

build=${VARNEL_SCREENSHOT_BUILD_DIR:-build-release}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARNEL_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target varnel-screenshots >&2
mkdir -p docs
QT_QPA_PLATFORM=offscreen "$build/src/ui/varnel-screenshots" docs
ls docs/*.png
