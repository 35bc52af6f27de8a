// POSIX implementation of the process start.
#include "platform/process.hpp"

#include <fcntl.h>
#include <signal.h>  // NOLINT(modernize-deprecated-headers): kill() and sigaction() are POSIX, not <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace varnel {
namespace {

void closeQuietly(int handle) {
    if (handle >= 0) ::close(handle);
}

bool startsLikeAWindowsProgram(const std::filesystem::path& program) {
    const int handle = ::open(program.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (handle < 0) return false;
    char magic[2] = {};
    ssize_t got;
    do {
        got = ::read(handle, magic, sizeof magic);
    } while (got < 0 && errno == EINTR);
    ::close(handle);
    return got == 2 && magic[0] == 'M' && magic[1] == 'Z';
}

bool isExecutableFile(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

bool startDetachedProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                          const std::filesystem::path& workingFolder) {
    if (program.empty()) return false;
    // Everything the children need is prepared here: after fork only async-signal-safe calls.
    const std::string path = program.string();
    const std::string folder = workingFolder.string();
    std::vector<char*> argv{const_cast<char*>(path.c_str())};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    const int nullDevice = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (nullDevice < 0) return false;
    // The exec's failure travels back through a pipe that a successful exec closes.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        ::close(nullDevice);
        return false;
    }

    const pid_t child = ::fork();
    if (child < 0) {
        closeQuietly(report[0]);
        closeQuietly(report[1]);
        ::close(nullDevice);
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
            // dup2 leaves the copies open across the exec, the null device itself is closed by it;
            // unless it already is one of the three, which dup2 then leaves as it was.
            if (nullDevice <= STDERR_FILENO) ::fcntl(nullDevice, F_SETFD, 0);
            const bool ready = ::dup2(nullDevice, STDIN_FILENO) >= 0 && ::dup2(nullDevice, STDOUT_FILENO) >= 0 &&
                               ::dup2(nullDevice, STDERR_FILENO) >= 0 &&
                               (folder.empty() || ::chdir(folder.c_str()) == 0);
            if (ready) ::execv(path.c_str(), argv.data());
            const int error = errno;
            (void)!::write(report[1], &error, sizeof error);
            ::_exit(127);
        }
        ::_exit(0);
    }

    ::close(nullDevice);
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

std::optional<std::filesystem::path> findOnSearchPath(std::string_view name) {
    const char* searchPath = std::getenv("PATH");
    if (!searchPath || name.empty()) return std::nullopt;
    const std::string_view folders = searchPath;
    for (std::size_t start = 0; start <= folders.size();) {
        std::size_t end = folders.find(':', start);
        if (end == std::string_view::npos) end = folders.size();
        // An empty entry means the current folder; a test run never looks there.
        const std::string_view folder = folders.substr(start, end - start);
        if (!folder.empty()) {
            const std::filesystem::path candidate = std::filesystem::path(folder) / name;
            if (isExecutableFile(candidate)) return candidate;
        }
        start = end + 1;
    }
    return std::nullopt;
}

ProgramStart startProgramFile(const std::filesystem::path& program) {
    if (program.empty()) return ProgramStart::Failed;
    std::error_code error;
    // Whole, so that the path still names the file from inside the program's folder.
    const std::filesystem::path file = std::filesystem::absolute(program, error);
    if (error) return ProgramStart::Failed;
    const std::filesystem::path folder = file.parent_path();
    if (!std::filesystem::is_regular_file(file, error) || !startsLikeAWindowsProgram(file))
        return startDetachedProcess(file, {}, folder) ? ProgramStart::Started : ProgramStart::Failed;
    // Wine makes the folder it starts in the Windows program's current folder.
    if (const std::optional<std::filesystem::path> wine = findOnSearchPath("wine"))
        return startDetachedProcess(*wine, {file.string()}, folder) ? ProgramStart::Started : ProgramStart::Failed;
    // A system that runs Windows programs by itself (binfmt_misc) still can.
    return startDetachedProcess(file, {}, folder) ? ProgramStart::Started : ProgramStart::NeedsWine;
}

void ignoreFileSizeLimitSignal() { ::signal(SIGXFSZ, SIG_IGN); }

}  // namespace varnel
