#!/usr/bin/env bash
# The program installed under a prefix chosen only at install time finds its window module and
# opens its window, started directly and through a symlink in another folder.
# Usage: installed_window_test.sh BUILD_DIR
set -euo pipefail
build=$1
scratch=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$scratch"
}
trap cleanup EXIT

cmake --install "$build" --prefix "$scratch/prefix" >"$scratch/install.log" 2>&1 || {
    cat "$scratch/install.log"
    exit 1
}
# Everything lands under the prefix: nothing in a folder fixed when the build was configured.
if grep -E "^-- (Installing|Up-to-date): " "$scratch/install.log" | grep -v -F -- "$scratch/prefix/"; then
    echo "FAIL: installed outside the prefix (above)"
    exit 1
fi
mkdir "$scratch/elsewhere"
ln -s "$scratch/prefix/bin/varnel-assistant" "$scratch/elsewhere/varnel"

starts=("$scratch/prefix/bin/varnel-assistant" "$scratch/elsewhere/varnel")
for index in "${!starts[@]}"; do
    (cd "$scratch" && QT_QPA_PLATFORM=offscreen exec "${starts[$index]}") >"$scratch/out$index" 2>&1 &
    pids+=($!)
done
# A window that opened keeps running; a program without its module ends at once.
sleep 2
status=0
for index in "${!starts[@]}"; do
    if ! kill -0 "${pids[$index]}" 2>/dev/null; then
        echo "FAIL: ${starts[$index]} ended instead of showing its window:"
        cat "$scratch/out$index"
        status=1
    elif grep -q "no window" "$scratch/out$index"; then
        echo "FAIL: ${starts[$index]} found no window module"
        status=1
    elif ! grep -q -F "$scratch/prefix/" <(grep "varnel-window.so" "/proc/${pids[$index]}/maps"); then
        echo "FAIL: ${starts[$index]} runs a window module from outside the prefix:"
        grep "varnel-window.so" "/proc/${pids[$index]}/maps" || true
        status=1
    fi
done
exit $status
