#pragma once
// Small Win32 helpers shared by the file services (not for use outside platform/).

#include <windows.h>

#include <cstddef>
#include <filesystem>

namespace varnel::win32 {

// Opens an existing file for reading; others may read it too but not change it.
inline HANDLE openForReading(const std::filesystem::path& path) {
    return CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
}

// A file on a disk: not a folder (which CreateFileW refuses anyway), a pipe or a console.
inline bool isRegularFile(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION info{};
    return GetFileType(handle) == FILE_TYPE_DISK && GetFileInformationByHandle(handle, &info) != 0 &&
           (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// ReadFile moves at most a DWORD's worth at a time.
constexpr std::size_t largestTransfer = 1U << 30;

inline bool writeAll(HANDLE handle, const char* data, std::size_t left) {
    while (left > 0) {
        const auto part = static_cast<DWORD>(left < largestTransfer ? left : largestTransfer);
        DWORD written = 0;
        if (!WriteFile(handle, data, part, &written, nullptr) || written == 0) return false;
        data += written;
        left -= written;
    }
    return true;
}

// Reads until `count` bytes, the end of the file or an error; returns how many bytes were read.
// An error sets `failed`: a short count alone cannot tell a read error from the end of the file.
inline std::size_t readFully(HANDLE handle, char* destination, std::size_t count, bool& failed) {
    std::size_t total = 0;
    while (total < count) {
        const std::size_t left = count - total;
        const auto part = static_cast<DWORD>(left < largestTransfer ? left : largestTransfer);
        DWORD got = 0;
        if (!ReadFile(handle, destination + total, part, &got, nullptr)) {
            failed = true;
            break;
        }
        if (got == 0) break;
        total += got;
    }
    return total;
}

inline std::int64_t fileSize(HANDLE handle) {
    LARGE_INTEGER size{};
    return GetFileSizeEx(handle, &size) ? size.QuadPart : -1;
}

}  // namespace varnel::win32
