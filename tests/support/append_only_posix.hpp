#pragma once

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <filesystem>

namespace varnel::testing {

// Sets or clears the append-only attribute of a file. Under it the system refuses the file a
// second name and a rename over it, even for root: the way to make the last step of a save fail.
// False where the file system or the process cannot set it (it needs CAP_LINUX_IMMUTABLE).
inline bool setAppendOnly(const std::filesystem::path& path, bool on) {
    const int handle = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (handle < 0) return false;
    int flags = 0;
    bool ok = ::ioctl(handle, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? (flags | FS_APPEND_FL) : (flags & ~FS_APPEND_FL);
    ok = ok && ::ioctl(handle, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(handle);
    return ok;
}

}  // namespace varnel::testing
