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
                       # Qt's own texts (standard buttons, file dialogs) in Chinese.
                       qt6-translations-l10n)
# CI's sanitizer and fuzz passes: clang and its sanitizer and fuzzer runtimes.
VARNEL_FUZZ_PACKAGES=(clang-14 libclang-rt-14-dev)
# The Windows build: mingw-w64's cross compiler, and Wine to run what it builds; the 32-bit
# objdump for the tests that read back a written PE32 program.
VARNEL_WINDOWS_PACKAGES=(g++-mingw-w64-x86-64 wine googletest locales binutils-mingw-w64-i686)

# Wine's 32-bit part, so that written-back PE32 programs run in the tests: Debian ships it for
# the i386 architecture only.
varnel_require_wine32() {
    dpkg-query -W -f='${Status}' wine32:i386 2>/dev/null | grep -q "install ok installed" && return 0
    local sudo=""
    if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
    dpkg --print-foreign-architectures | grep -qx i386 || $sudo dpkg --add-architecture i386
    varnel_require_packages wine32:i386
}

# Wine takes its ANSI code page from the locale: the Windows tests run with code page 936, the
# setting this tool is made for, and Wine needs the glibc locale itself to keep UTF-8 file names
# (without it, no Chinese file name can be opened).
varnel_require_wine_locale() {
    locale -a 2>/dev/null | grep -qix 'zh_CN.utf8' && return 0
    echo "Making the locale zh_CN.UTF-8" >&2
    local sudo=""
    if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
    $sudo localedef -i zh_CN -f UTF-8 zh_CN.UTF-8
}
