#!/usr/bin/env bash
# Builds the Windows release: a Release cross build of varnel-assistant.exe and its console
# companion varnel-assistant.com (VARNEL_PACKAGE_BUILD, default build-windows/release), stripped,
# and in VARNEL_PACKAGE_DIR (default build-windows/package):
#
#   varnel-assistant-VERSION-windows-x64.zip  the portable form: unpack anywhere and run
#   varnel-assistant-VERSION-setup.exe        a per-user installer (scripts/installer/)
#
# both holding the programs, README.md, the licence when the repository has one, and
# docs/guide.md with its images. VERSION is the project's version in CMakeLists.txt.
# scripts/test-package-windows.sh installs the result under Wine and checks it.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
cd "$repo"

. scripts/setup.sh
varnel_require_packages "${VARNEL_WINDOWS_PACKAGES[@]}" nsis

fail() {
    echo "package-windows: $*" >&2
    exit 1
}
absolute() { case $1 in /*) echo "$1" ;; *) echo "$repo/$1" ;; esac; }
build=$(absolute "${VARNEL_PACKAGE_BUILD:-build-windows/release}")
package=$(absolute "${VARNEL_PACKAGE_DIR:-build-windows/package}")
# One packaging at a time per folder: a second one would clear the files the first is packing.
mkdir -p "$package"
exec 9>"$package/.lock"
flock 9

cmake -S "$repo" -B "$build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DVARNEL_ENGINES_ONLY=ON -DVARNEL_BUILD_TESTS=OFF -DVARNEL_WERROR="${VARNEL_WERROR:-OFF}" >/dev/null \
    || fail "configuring the Release build in $build failed"
cmake --build "$build" -j2 || fail "the Release build in $build failed"

# The version the build compiled in, as --version prints it.
cache_value() { sed -n "s/^$1:STATIC=//p" "$build/CMakeCache.txt"; }
version=$(cache_value CMAKE_PROJECT_VERSION)
[ -n "$version" ] || fail "no project version in $build/CMakeCache.txt"
# The installer's version resource wants four numbers.
IFS=. read -ra version_parts <<<"$version"
while [ ${#version_parts[@]} -lt 4 ]; do version_parts+=(0); done
version_quad=$(IFS=.; echo "${version_parts[*]:0:4}")

programs=(varnel-assistant.exe)
# The console companion ships once the build has it as a target; a target that is there but
# did not produce its program is a failure, never a package without it.
targets=$(ninja -C "$build" -t targets all) || fail "ninja cannot list the targets of $build"
if grep -q '^src/varnel-assistant\.com:' <<<"$targets"; then
    programs+=(varnel-assistant.com)
else
    echo "package-windows: this build has no varnel-assistant.com target; packaging without it" >&2
fi

name=varnel-assistant-$version
stage=$package/stage
top=$stage/$name
rm -rf "$stage"
mkdir -p "$top/docs"
for program in "${programs[@]}"; do
    [ -f "$build/src/$program" ] || fail "$build/src/$program was not built"
    x86_64-w64-mingw32-strip -o "$top/$program" "$build/src/$program"
done

# The documents with the images they show, at the same relative places, so that their links hold.
docs=(README.md docs/guide.md)
for licence in LICENSE LICENSE.md LICENSE.txt COPYING; do
    if [ -f "$licence" ]; then docs+=("$licence"); fi
done
for doc in "${docs[@]}"; do
    cp "$doc" "$top/$doc"
    while IFS= read -r image; do
        case $image in *://*) continue ;; esac
        path=$(dirname "$doc")/$image
        path=${path#./}
        [ -f "$path" ] || fail "$doc shows $image, which is not there"
        mkdir -p "$top/$(dirname "$path")"
        cp "$path" "$top/$path"
    done < <(grep -o '!\[[^]]*\]([^) ]*' "$doc" | sed 's/.*](//')
done

# Every new file is made beside its final name and renamed over it only when it is whole.
zip_name=$name-windows-x64.zip
rm -f "$package/.$zip_name.tmp"
(cd "$stage" && zip -X -q -r "$package/.$zip_name.tmp" "$name") || fail "making $zip_name failed"
mv -f "$package/.$zip_name.tmp" "$package/$zip_name"

# The installer's file list: what it installs and what its uninstaller removes again, one by one.
mapfile -t files < <(cd "$top" && find . -type f -printf '%P\n' | sort)
mapfile -t folders < <(cd "$top" && find . -mindepth 1 -type d -printf '%P\n' | sort -r)
windows_path() { echo "\$INSTDIR${1:+\\${1//\//\\}}"; }
{
    echo "; Made by scripts/package-windows.sh: the files of $name."
    echo '!macro InstallFiles'
    current=/
    for file in "${files[@]}"; do
        folder=$(dirname "$file")
        [ "$folder" = . ] && folder=""
        if [ "$folder" != "$current" ]; then
            echo "    SetOutPath \"$(windows_path "$folder")\""
            current=$folder
        fi
        echo "    File \"$top/$file\""
    done
    echo '!macroend'
    echo '!macro DeleteFiles'
    for file in "${files[@]}"; do echo "    Delete \"$(windows_path "$file")\""; done
    echo '!macroend'
    echo '!macro DeleteFolders'
    for folder in "${folders[@]}"; do echo "    RMDir \"$(windows_path "$folder")\""; done
    echo '!macroend'
} >"$stage/files.nsh"

setup_name=$name-setup.exe
rm -f "$package/.$setup_name.tmp"
makensis -V2 -INPUTCHARSET UTF8 -DVERSION="$version" -DVERSION_QUAD="$version_quad" -DSTAGE="$stage" \
    -DICON="$repo/src/ui/icons/varnel-assistant.ico" -DOUTFILE="$package/.$setup_name.tmp" \
    scripts/installer/varnel-assistant.nsi >&2 || fail "makensis failed on scripts/installer/varnel-assistant.nsi"
mv -f "$package/.$setup_name.tmp" "$package/$setup_name"
# The folder then holds the two files to hand out, and nothing else of ours but the lock.
rm -rf "$stage"

for made in "$package/$zip_name" "$package/$setup_name"; do
    echo "package-windows: $made ($(du -k "$made" | cut -f1) KiB)" >&2
done
