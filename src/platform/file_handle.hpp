#pragma once

#include <cstdint>
#include <utility>

namespace varnel {

// The system's own name for an open file: a descriptor on POSIX, a HANDLE (a pointer) on
// Windows. Only the platform layer looks inside.
#ifdef _WIN32
using NativeHandle = void*;
// INVALID_HANDLE_VALUE, without <windows.h> in every file that holds a handle.
inline NativeHandle closedNativeHandle() { return reinterpret_cast<NativeHandle>(static_cast<std::intptr_t>(-1)); }
inline bool isOpenNativeHandle(NativeHandle handle) { return handle != closedNativeHandle() && handle != nullptr; }
#else
using NativeHandle = int;
constexpr NativeHandle closedNativeHandle() { return -1; }
constexpr bool isOpenNativeHandle(NativeHandle handle) { return handle >= 0; }
#endif

// An open file that closes itself; move-only.
class FileHandle {
public:
    FileHandle() = default;
    explicit FileHandle(NativeHandle handle) : handle_(handle) {}
    FileHandle(FileHandle&& other) noexcept : handle_(std::exchange(other.handle_, closedNativeHandle())) {}
    FileHandle& operator=(FileHandle&& other) noexcept {
        if (this != &other) {
            close();
            handle_ = std::exchange(other.handle_, closedNativeHandle());
        }
        return *this;
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle() { close(); }

    NativeHandle get() const { return handle_; }
    bool isOpen() const { return isOpenNativeHandle(handle_); }
    // False when the system reports that data may not have reached the file.
    bool close();

private:
    NativeHandle handle_ = closedNativeHandle();
};

}  // namespace varnel
