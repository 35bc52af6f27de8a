#pragma once
// Small POSIX helpers shared by the file services (not for use outside platform/).

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace varnel::posix {

inline int openRetrying(const char* path, int flags, mode_t mode = 0) {
    int handle;
    do {
        handle = ::open(path, flags | O_CLOEXEC, mode);
    } while (handle < 0 && errno == EINTR);
    return handle;
}

inline bool writeAll(int handle, const char* data, std::size_t left) {
    while (left > 0) {
        const ssize_t written = ::write(handle, data, left);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    return true;
}

// Reads until `count` bytes, the end of the file or an error; returns how many bytes were read.
// An error sets `failed`: a short count alone cannot tell a read error from the end of the file.
inline std::size_t readFully(int handle, char* destination, std::size_t count, bool& failed) {
    std::size_t total = 0;
    while (total < count) {
        const ssize_t got = ::read(handle, destination + total, count - total);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) failed = true;
        if (got <= 0) break;
        total += static_cast<std::size_t>(got);
    }
    return total;
}

// The mode a new file gets from open(..., 0666) under the current umask.
inline mode_t defaultFileMode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

}  // namespace varnel::posix
