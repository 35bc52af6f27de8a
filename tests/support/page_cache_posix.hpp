#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

namespace varnel::testing {

// Writes the file's bytes to the disk and lets the system drop them from its cache, as for a file
// not read since the machine started. A hint: the caller checks that it took.
inline void dropFromCache(const std::filesystem::path& path) {
    const int handle = ::open(path.c_str(), O_RDONLY);
    if (handle < 0) return;
    ::fdatasync(handle);
    ::posix_fadvise(handle, 0, 0, POSIX_FADV_DONTNEED);
    ::close(handle);
}

}  // namespace varnel::testing
