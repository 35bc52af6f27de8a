# Sourced by ./run and ./test: installs the Debian packages that are missing, and nothing when
# all are there already.
varnel_require_packages() {
    local missing=()
    local package
    for package in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$package")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}" >&2
    local sudo=""
    if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
    # Another install may hold the package manager's lock: wait for it rather than fail.
    local wait_for_lock=(-o DPkg::Lock::Timeout=300)
    $sudo apt-get "${wait_for_lock[@]}" update -qq >&2
    DEBIAN_FRONTEND=noninteractive $sudo apt-get "${wait_for_lock[@]}" install -y -qq --no-install-recommends \
        "${missing[@]}" >&2
}

VARNEL_BUILD_PACKAGES=(cmake ninja-build g++ libicu-dev libgtest-dev libgmock-dev libbenchmark-dev
                       qt6-base-dev binutils nsis
                       # The XML reader of XLIFF files off Windows.
                       libxml2-dev
                       # Qt's own texts (standard buttons, file dialogs) in Chinese.
                       qt6-translations-l10n)
# The tests' outside readers and writers of what we write (each such test skips where its tool is
# missing; ./test and CI install them): translators' own tools for the XLIFF, PO and TMX files,
# and for .NET programs a C# compiler, Mono to run what it builds and monodis as a second reader
# of the metadata.
VARNEL_TEST_TOOL_PACKAGES=(translate-toolkit omegat gettext libxml2-utils mono-mcs mono-runtime mono-utils)
# CI's sanitizer and fuzz passes: clang and its sanitizer and fuzzer runtimes; and the house
# format's checker.
VARNEL_FUZZ_PACKAGES=(clang-14 libclang-rt-14-dev clang-format-14)
# The Windows build: mingw-w64's cross compiler, and Wine to run what it builds; the 32-bit
# objdump for the tests that read back a written PE32 program; pefile, which reads back what the
# write-back and its relocation wrote (those checks skip themselves without it); zip for the
# release's portable form (scripts/package-windows.sh, which uses nsis as well).
VARNEL_WINDOWS_PACKAGES=(g++-mingw-w64-x86-64 wine googletest locales binutils-mingw-w64-i686 python3-pefile zip)

# Whether the kernel runs 32-bit x86 programs (some are built without it): a 96-byte program
# that only exits with status 0.
varnel_runs_32bit_programs() {
    local probe status
    probe=$(mktemp) || return 1
    printf '\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00\x01\x00\x00\x00\x54\x80\x04\x08'\
'\x34\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x34\x00\x20\x00\x01\x00\x00\x00\x00\x00\x00\x00'\
'\x01\x00\x00\x00\x00\x00\x00\x00\x00\x80\x04\x08\x00\x80\x04\x08\x60\x00\x00\x00\x60\x00\x00\x00'\
'\x05\x00\x00\x00\x00\x10\x00\x00\xb8\x01\x00\x00\x00\xbb\x00\x00\x00\x00\xcd\x80' >"$probe"
    chmod +x "$probe"
    "$probe" 2>/dev/null && status=0 || status=1
    rm -f "$probe"
    return $status
}

# Wine's 32-bit part, so that written-back PE32 programs run in the tests: Debian ships it for
# the i386 architecture only. Where the kernel runs no 32-bit program, wine32 stays out: Wine's
# starter picks its 32-bit loader whenever that is installed, and then starts nothing at all, so
# an installed one is removed (the tests of PE32 programs say so and go on without running them).
varnel_require_wine32() {
    local sudo=""
    if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
    local installed=no
    dpkg-query -W -f='${Status}' wine32:i386 2>/dev/null | grep -q "install ok installed" && installed=yes
    if ! varnel_runs_32bit_programs; then
        if [ $installed = yes ]; then
            echo "This kernel runs no 32-bit programs: removing wine32, which would keep Wine from starting" >&2
            DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=300 remove -y -qq wine32:i386 >&2
        fi
        return 0
    fi
    [ $installed = yes ] && return 0
    dpkg --print-foreign-architectures | grep -qx i386 || $sudo dpkg --add-architecture i386
    varnel_require_packages wine32:i386
}

# Wine takes its ANSI code page from the locale: the Windows tests run with code page 936, the
# setting this tool is made for, and Wine needs the glibc locale itself to keep UTF-8 file names
# (without it, no Chinese file name can be opened). The locale is listed in /etc/locale.gen, the
# list that every upgrade of glibc makes its locales from again: one made by localedef alone is
# gone after the next upgrade.
varnel_require_wine_locale() {
    local sudo=""
    if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
    local list=/etc/locale.gen
    if ! grep -qE '^[[:space:]]*zh_CN\.UTF-8[[:space:]]+UTF-8' "$list" 2>/dev/null; then
        echo "Listing the locale zh_CN.UTF-8 in $list" >&2
        if grep -qE '^#[[:space:]]*zh_CN\.UTF-8[[:space:]]+UTF-8' "$list" 2>/dev/null; then
            $sudo sed -i -E 's/^#[[:space:]]*(zh_CN\.UTF-8[[:space:]]+UTF-8)/\1/' "$list"
        else
            # On a line of its own, even after a last line without its line end.
            { if [ -s "$list" ] && [ -n "$(tail -c 1 "$list")" ]; then echo; fi
              echo "zh_CN.UTF-8 UTF-8"; } | $sudo tee -a "$list" >/dev/null
        fi
    fi
    locale -a 2>/dev/null | grep -qix 'zh_CN.utf8' && return 0
    echo "Making the locale zh_CN.UTF-8" >&2
    # --keep-existing: the other locales stay in place meanwhile, for programs running now.
    $sudo locale-gen --keep-existing >&2
    if ! locale -a 2>/dev/null | grep -qix 'zh_CN.utf8'; then
        echo "locale-gen did not make the locale zh_CN.UTF-8 listed in $list" >&2
        return 1
    fi
}

# Whether Wine starts a program in $WINEPREFIX. A prefix made before wine32 was installed never
# does again (wine fails at once, with status 53), and a first start cut short can leave one that
# hangs: hence the time limit.
varnel_wine_prefix_starts() {
    timeout 180 wine cmd /c exit >/dev/null 2>&1
}

# One Wine server for $WINEPREFIX, kept running from here to varnel_end_wine_server: a program
# started while the server is starting or shutting down between two others can fail to start at
# all. `wineserver -p` fails when a server runs already, which is no error: a server that an
# earlier start left to end a few seconds after its last program is waited for, one that a Wine
# program running in the prefix keeps is used as it is and left running. `$1` names the caller in
# the messages.
varnel_start_wine_server() {
    varnel_own_wine_server=no
    timeout 15 wineserver -w >/dev/null 2>&1 || true
    if wineserver -p >/dev/null 2>&1; then
        varnel_own_wine_server=yes
    else
        echo "$1: a Wine server already runs in $WINEPREFIX (a Wine program is running there): using it" >&2
    fi
}

# Ends the server that varnel_start_wine_server started, and no other.
varnel_end_wine_server() {
    if [ "${varnel_own_wine_server:-no}" = yes ]; then wineserver -k >/dev/null 2>&1 || true; fi
    varnel_own_wine_server=no
}
