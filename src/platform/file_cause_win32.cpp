// Windows causes of a file that cannot be read; file_cause_posix.cpp is the POSIX one.
#include <windows.h>

#include "platform/file_cause.hpp"
#include "platform/win32_io.hpp"

namespace varnel {

FileCause readFailureCause(const std::string& path) {
    const std::filesystem::path file = pathFromUtf8(path);
    if (file.empty()) return FileCause::Missing;
    const DWORD attributes = GetFileAttributesW(file.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return FileCause::Missing;
    } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return FileCause::Folder;
    }
    // Opened with the sharing the runs ask for: another program that holds the file without
    // letting it be read, or while writing it, refuses this open as it refused theirs.
    const HANDLE handle = win32::openForReading(file);
    if (handle == INVALID_HANDLE_VALUE) {
        switch (GetLastError()) {
            case ERROR_SHARING_VIOLATION:
            case ERROR_LOCK_VIOLATION: return FileCause::Held;
            case ERROR_ACCESS_DENIED: return FileCause::NoPermission;
            case ERROR_FILE_NOT_FOUND:
            case ERROR_PATH_NOT_FOUND: return FileCause::Missing;
            default: return FileCause::ReadError;
        }
    }
    const bool regular = win32::isRegularFile(handle);
    CloseHandle(handle);
    return regular ? FileCause::ReadError : FileCause::NotRegular;
}

}  // namespace varnel
