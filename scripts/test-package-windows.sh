#!/usr/bin/env bash
# Makes the Windows release with scripts/package-windows.sh and tries it as a user would, under
# Wine in a new prefix of its own (removed afterwards): the zip holds the stripped programs, the
# README and the guide with its images; the setup.exe installs the same files silently (/S) without
# administrator rights, with a Start-menu entry and an uninstaller registered under HKCU; the
# installed programs print the build's version and extract a fixture; the silent uninstall leaves
# nothing behind. VARNEL_PACKAGE_BUILD and VARNEL_PACKAGE_DIR are passed on to the package script.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
cd "$repo"

. scripts/setup.sh
varnel_require_packages "${VARNEL_WINDOWS_PACKAGES[@]}" nsis
varnel_require_wine_locale

fail() {
    echo "test-package-windows: $*" >&2
    exit 1
}
absolute() { case $1 in /*) echo "$1" ;; *) echo "$repo/$1" ;; esac; }
build=$(absolute "${VARNEL_PACKAGE_BUILD:-build-windows/release}")
package=$(absolute "${VARNEL_PACKAGE_DIR:-build-windows/package}")
VARNEL_PACKAGE_BUILD=$build VARNEL_PACKAGE_DIR=$package scripts/package-windows.sh

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
name=varnel-assistant-$version
zip_file=$package/$name-windows-x64.zip
setup=$package/$name-setup.exe
[ -s "$zip_file" ] || fail "no $zip_file"
[ -s "$setup" ] || fail "no $setup"
# The console companion is required once the build has it as a target.
programs=(varnel-assistant.exe)
targets=$(ninja -C "$build" -t targets all) || fail "ninja cannot list the targets of $build"
if grep -q '^src/varnel-assistant\.com:' <<<"$targets"; then
    programs+=(varnel-assistant.com)
fi

work=$(mktemp -d /tmp/varnel-package-test.XXXXXX)
export WINEPREFIX=$work/wine-prefix
export WINEDEBUG=-all
export LC_ALL=zh_CN.UTF-8
# No Mono or Gecko set-up in the new prefix, and no Linux menu entries for the Start-menu entry.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
cleanup() {
    wineserver -k >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT

# The zip: one folder of the version's name, with the programs, README and the guide's images.
mkdir "$work/unzipped"
python3 -m zipfile -e "$zip_file" "$work/unzipped" || fail "$zip_file does not unpack"
unzipped=$work/unzipped/$name
[ -d "$unzipped" ] || fail "$zip_file has no folder $name"
for file in "${programs[@]}" README.md docs/guide.md; do
    [ -s "$unzipped/$file" ] || fail "$zip_file has no $name/$file"
done
while IFS= read -r image; do
    [ -s "$unzipped/docs/$image" ] || fail "$zip_file lacks docs/$image, which the guide shows"
done < <(grep -o '!\[[^]]*\]([^) ]*' docs/guide.md | sed 's/.*](//')
for program in "${programs[@]}"; do
    symbols=$(LC_ALL=C x86_64-w64-mingw32-nm "$unzipped/$program" 2>&1) || true
    grep -q 'no symbols' <<<"$symbols" || fail "$program in the zip is not stripped"
done

# Making a prefix has failed once on a loaded machine and worked at the next try: a second try
# from nothing, and what Wine said when that fails too.
echo "test-package-windows: making a Wine prefix" >&2
for attempt in 1 2; do
    rm -rf "$WINEPREFIX"
    if wineboot -i >"$work/wineboot.log" 2>&1 && wine cmd /c exit >>"$work/wineboot.log" 2>&1; then break; fi
    wineserver -k >/dev/null 2>&1 || true
    if [ $attempt = 2 ]; then
        tail -n 20 "$work/wineboot.log" >&2
        fail "Wine did not make or start the prefix $WINEPREFIX (twice)"
    fi
    echo "test-package-windows: Wine did not make the prefix ($(tail -n 1 "$work/wineboot.log")); trying again" >&2
done
if [ -z "${DISPLAY:-}" ]; then
    wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
    wineserver -w
fi
windows_folder() {
    local value
    value=$(wine cmd /c "echo %$1%" 2>/dev/null | tr -d '\r')
    if [ -z "$value" ] || [ "$value" = "%$1%" ]; then fail "Wine's cmd gives no %$1%"; fi
    winepath -u "$value"
}
install_dir=$(windows_folder LOCALAPPDATA)/Programs/varnel-assistant
shortcut="$(windows_folder APPDATA)/Microsoft/Windows/Start Menu/Programs/Varnel助手.lnk"
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\varnel-assistant'
# Everything under the users' folders before the install, to compare with after the uninstall;
# but the temporary folder and %LOCALAPPDATA%\Programs, Windows' own folder for per-user programs,
# which the install makes in a new prefix and the uninstall leaves for the others.
users=$WINEPREFIX/drive_c/users
snapshot() { (cd "$users" && find . -path '*/Temp' -prune -o -print | grep -v '/AppData/Local/Programs$' | sort); }
snapshot >"$work/before"

echo "test-package-windows: installing $setup with /S" >&2
wine "$setup" /S || fail "the silent install exited with status $?"
[ -d "$install_dir" ] || fail "the install made no $install_dir"
[ -f "$shortcut" ] || fail "the install made no Start-menu entry $shortcut"
registration=$(wine reg query "$uninstall_key" 2>/dev/null | iconv -f GB18030 -t UTF-8 | tr -d '\r') \
    || fail "the install registered no uninstaller under $uninstall_key"
diff -r -x uninstall.exe "$unzipped" "$install_dir" >&2 || fail "the installer did not install what the zip holds"

for program in "${programs[@]}"; do
    printed=$(wine "$install_dir/$program" --version | tr -d '\r') || fail "installed $program --version failed"
    [ "$printed" = "varnel-assistant $version" ] || fail "installed $program --version printed '$printed'"
done
mkdir "$work/job"
cp tests/fixtures/strings_demo.exe "$work/job/"
for program in "${programs[@]}"; do
    (cd "$work/job" && wine "$install_dir/$program" extract strings_demo.exe "$program.txt" --mode ascii-all) \
        || fail "the installed $program's extraction failed"
    [ -s "$work/job/$program.txt" ] || fail "the installed $program's extraction wrote no comparison file"
done

# The uninstaller copies itself to the temporary folder and removes the installed one from
# there: the Wine server ends when that copy has ended.
quiet=$(echo "$registration" | sed -n 's/^ *QuietUninstallString *REG_SZ *//p')
uninstaller=$(echo "$quiet" | sed -n 's/^"\(.*\)" \/S$/\1/p')
[ -n "$uninstaller" ] || fail "QuietUninstallString is '$quiet', not a quoted uninstaller and /S"
echo "test-package-windows: uninstalling with $quiet" >&2
wine "$uninstaller" /S || fail "the silent uninstall exited with status $?"
wineserver -w

[ ! -e "$install_dir" ] || fail "the uninstall left $install_dir: $(cd "$install_dir" && find . | tr '\n' ' ')"
[ ! -e "$shortcut" ] || fail "the uninstall left the Start-menu entry $shortcut"
if wine reg query "$uninstall_key" >/dev/null 2>&1; then fail "the uninstall left $uninstall_key"; fi
snapshot >"$work/after"
diff "$work/before" "$work/after" >&2 || fail "the install and uninstall left these changes under C:\\users"
echo "test-package-windows: $name installs, runs and uninstalls cleanly" >&2
