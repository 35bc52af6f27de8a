// POSIX causes of a file that cannot be read; file_cause_win32.cpp is the Windows one.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_cause.hpp"
#include "platform/posix_io.hpp"

namespace varnel {

FileCause readFailureCause(const std::string& path) {
    const std::filesystem::path file = pathFromUtf8(path);
    struct stat info {};
    if (file.empty()) return FileCause::Missing;
    if (::stat(file.c_str(), &info) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return FileCause::Missing;
        return errno == EACCES ? FileCause::NoPermission : FileCause::ReadError;
    }
    if (S_ISDIR(info.st_mode)) return FileCause::Folder;
    if (!S_ISREG(info.st_mode)) return FileCause::NotRegular;
    // Opened as the runs open it; a lock held by another program stops no reader here.
    const int handle = posix::openRetrying(file.c_str(), O_RDONLY | O_NONBLOCK);
    if (handle < 0) return errno == EACCES || errno == EPERM ? FileCause::NoPermission : FileCause::ReadError;
    ::close(handle);
    return FileCause::ReadError;
}

}  // namespace varnel
