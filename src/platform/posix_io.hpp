#pragma once
// Small POSIX helpers shared by the file services (not for use outside platform/).

#include <fcntl.h>
#include <limits.h>  // NOLINT(modernize-deprecated-headers): IOV_MAX is POSIX, not <climits>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <span>

namespace varnel::posix {

inline int openRetrying(const char* path, int flags, mode_t mode = 0) {
    int handle;
    do {
        handle = ::open(path, flags | O_CLOEXEC, mode);
    } while (handle < 0 && errno == EINTR);
    return handle;
}

// Writes every byte of `pieces` in order; the pieces are used up on the way.
inline bool writeAllGathered(int handle, std::span<iovec> pieces) {
    while (!pieces.empty()) {
        const int count = static_cast<int>(std::min<std::size_t>(pieces.size(), IOV_MAX));
        ssize_t written = ::writev(handle, pieces.data(), count);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        // A short write: on from the first byte not written.
        while (!pieces.empty() && static_cast<std::size_t>(written) >= pieces.front().iov_len) {
            written -= static_cast<ssize_t>(pieces.front().iov_len);
            pieces = pieces.subspan(1);
        }
        if (written > 0) {
            pieces.front().iov_base = static_cast<char*>(pieces.front().iov_base) + written;
            pieces.front().iov_len -= static_cast<std::size_t>(written);
        }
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
