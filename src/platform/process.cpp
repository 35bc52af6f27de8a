// POSIX implementation of the process start.
#include "platform/process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace varnel {
namespace {

void closeQuietly(int handle) {
    if (handle >= 0) ::close(handle);
}

}  // namespace

bool startDetachedProcess(const std::filesystem::path& program) {
    if (program.empty()) return false;
    // Everything the children need is prepared here: after fork only async-signal-safe calls.
    const std::string path = program.string();
    char* const arguments[] = {const_cast<char*>(path.c_str()), nullptr};

    // The exec's failure travels back through a pipe that a successful exec closes.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return false;

    const pid_t child = ::fork();
    if (child < 0) {
        closeQuietly(report[0]);
        closeQuietly(report[1]);
        return false;
    }
    if (child == 0) {
        // The middle process detaches and exits at once, so the program is never our zombie.
        ::close(report[0]);
        ::setsid();
        const pid_t grandchild = ::fork();
        if (grandchild < 0) {
            const int error = errno;
            (void)!::write(report[1], &error, sizeof error);
            ::_exit(127);
        }
        if (grandchild == 0) {
            // The started program gets the default it expects, not this program's choice.
            ::signal(SIGXFSZ, SIG_DFL);
            ::execv(path.c_str(), arguments);
            const int error = errno;
            (void)!::write(report[1], &error, sizeof error);
            ::_exit(127);
        }
        ::_exit(0);
    }

    ::close(report[1]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    int error = 0;
    ssize_t got;
    do {
        got = ::read(report[0], &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);
    // Nothing read: the exec succeeded and closed the pipe.
    return got == 0;
}

void ignoreFileSizeLimitSignal() { ::signal(SIGXFSZ, SIG_IGN); }

}  // namespace varnel
