// Console output on Windows: WriteConsoleW for a console window, raw bytes for anything else.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <string>

#include "platform/console.hpp"

namespace varnel {
namespace {

HANDLE nativeHandleOf(std::FILE* stream) {
    if (!stream) return INVALID_HANDLE_VALUE;
    const int descriptor = _fileno(stream);
    if (descriptor >= 0) return reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
    // A window-subsystem program's stdout and stderr have no descriptor; the console it joined
    // later is their standard handle.
    if (stream == stdout) return GetStdHandle(STD_OUTPUT_HANDLE);
    if (stream == stderr) return GetStdHandle(STD_ERROR_HANDLE);
    return INVALID_HANDLE_VALUE;
}

// A window-subsystem program started without redirection has no standard handle at all.
bool isMissing(HANDLE handle) {
    return handle == nullptr || handle == INVALID_HANDLE_VALUE || GetFileType(handle) == FILE_TYPE_UNKNOWN;
}

// GetConsoleMode succeeds on a console handle only; the null device is a character device too.
bool isConsoleHandle(HANDLE handle) {
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && handle != nullptr && GetFileType(handle) == FILE_TYPE_CHAR &&
           GetConsoleMode(handle, &mode) != 0;
}

std::wstring wideFromUtf8(std::string_view utf8) {
    if (utf8.empty()) return {};
    const int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    if (size <= 0) return {};
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), size);
    return wide;
}

}  // namespace

void writeToStream(std::FILE* stream, std::string_view utf8) {
    if (!stream) return;
    // Whatever the C runtime still buffers goes first, so that the order holds.
    std::fflush(stream);
    const HANDLE handle = nativeHandleOf(stream);
    if (isConsoleHandle(handle)) {
        const std::wstring wide = wideFromUtf8(utf8);
        for (std::size_t done = 0; done < wide.size();) {
            const auto part = static_cast<DWORD>(std::min<std::size_t>(wide.size() - done, 1 << 14));
            DWORD written = 0;
            if (!WriteConsoleW(handle, wide.data() + done, part, &written, nullptr) || written == 0) return;
            done += written;
        }
        return;
    }
    // No descriptor and no console: nowhere to write.
    if (_fileno(stream) < 0) return;
    // Binary: the text mode would turn every "\n" into "\r\n", and the output of a run would
    // differ by system.
    _setmode(_fileno(stream), _O_BINARY);
    std::fwrite(utf8.data(), 1, utf8.size(), stream);
    std::fflush(stream);
}

bool streamIsConsole(std::FILE* stream) { return isConsoleHandle(nativeHandleOf(stream)); }

void useParentConsole() {
    const bool outputMissing = isMissing(GetStdHandle(STD_OUTPUT_HANDLE));
    const bool errorMissing = isMissing(GetStdHandle(STD_ERROR_HANDLE));
    // Both redirected (a pipe, a file, NUL): they stay as they are.
    if (!outputMissing && !errorMissing) return;
    // Started from Explorer or a program without a console: nothing to write to. A console that
    // the program has already (access denied) is written to all the same.
    if (!AttachConsole(ATTACH_PARENT_PROCESS) && GetLastError() != ERROR_ACCESS_DENIED) return;
    const HANDLE console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       nullptr, OPEN_EXISTING, 0, nullptr);
    if (console == INVALID_HANDLE_VALUE) return;
    // Kept open until the program ends, as standard handles are.
    if (outputMissing) SetStdHandle(STD_OUTPUT_HANDLE, console);
    if (errorMissing) SetStdHandle(STD_ERROR_HANDLE, console);
}

}  // namespace varnel
