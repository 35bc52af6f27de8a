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
# (without it, no Chinese file name can be opened).
varnel_require_wine_locale() {
    locale -a 2>/dev/null | grep -qix 'zh_CN.utf8' && return 0
    echo "Making the locale zh_CN.UTF-8" >&2
    local sudo=""
    if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
    $sudo localedef -i zh_CN -f UTF-8 zh_CN.UTF-8
}
