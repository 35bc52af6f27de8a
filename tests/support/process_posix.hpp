/*
 * Starts the program with fork and exec, with its input from /dev/null and its output and errors
 * caught in two files of a temporary folder. The constructor returns without waiting; finish()
 * then polls for the end, reaps the child and turns its wait status and the two files into a
 * ProcessResult. Once the child is reaped its pid may belong to another process, so `reaped_`
 * guards each later signal and wait. ProcessOptions, ProcessResult and the standard headers must
 * come before this code, as process.hpp arranges.
 */
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace varnel::testing {

// The built varnel-assistant, started and left running until finish() or kill().
class RunningVarnel {
public:
    explicit RunningVarnel(const std::vector<std::string>& arguments, const ProcessOptions& options = {}) {
        const std::string outPath = (outputs_ / "out").string();
        const std::string errPath = (outputs_ / "err").string();
        std::vector<std::string> argv{VARNEL_EXECUTABLE};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        std::vector<char*> pointers;
        // These point into the strings of `argv`, which must not change or go before execv has
        // read them.
        for (std::string& argument : argv) pointers.push_back(argument.data());
        pointers.push_back(nullptr);
        // Everything the child needs is prepared before fork: after it, only async-signal-safe calls.
        pid_ = ::fork();
        if (pid_ == 0) {
            const int in = ::open("/dev/null", O_RDONLY);
            const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            // Setup failures end with 127, as a failed execv does, so a test sees a normal exit
            // with that status. _exit skips the destructors and exit handlers copied from the
            // parent.
            if (in < 0 || out < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0)
                ::_exit(127);
            // Counts for the caught output too: `out` and `err` are regular files under the same
            // limit.
            if (options.fileSizeLimit) {
                const rlim_t bytes = *options.fileSizeLimit;
                const rlimit limit{bytes, bytes};
                if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(127);
            }
            if (options.addressSpaceLimit) {
                const rlim_t bytes = *options.addressSpaceLimit;
                const rlimit limit{bytes, bytes};
                if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(127);
            }
            ::execv(VARNEL_EXECUTABLE, pointers.data());
            ::_exit(127);
        }
        if (pid_ < 0) throw std::runtime_error("fork failed");
    }
    ~RunningVarnel() {
        if (pid_ > 0 && !reaped_) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }
    RunningVarnel(const RunningVarnel&) = delete;
    RunningVarnel& operator=(const RunningVarnel&) = delete;

    pid_t pid() const { return pid_; }

    // Only sends the signal: the child stays unreaped until finish() or the destructor waits for
    // it.
    void kill() {
        if (!reaped_) ::kill(pid_, SIGKILL);
    }

    // Waits for the child to end; one that is still running after `limit` is killed, so that a
    // program blocked for good fails its test instead of hanging the test run.
    ProcessResult finish(std::chrono::milliseconds limit = std::chrono::seconds(60)) {
        ProcessResult result;
        if (!reaped_) {
            const auto deadline = std::chrono::steady_clock::now() + limit;
            int status = 0;
            for (;;) {
                // Polled before the deadline is checked, so even a limit of zero reports a child
                // that has already ended.
                const pid_t done = ::waitpid(pid_, &status, WNOHANG);
                if (done == pid_) break;
                if (std::chrono::steady_clock::now() >= deadline) {
                    ::kill(pid_, SIGKILL);
                    ::waitpid(pid_, &status, 0);
                    timedOut_ = true;
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            // A second finish() skips the wait and answers from the stored status.
            reaped_ = true;
            status_ = status;
        }
        result.timedOut = timedOut_;
        result.exited = WIFEXITED(status_);
        // An exit with 3 gives exited, 3 and signal 0; a SIGKILL gives not exited, -1 and signal
        // 9.
        result.exitStatus = result.exited ? WEXITSTATUS(status_) : -1;
        result.signal = WIFSIGNALED(status_) ? WTERMSIG(status_) : 0;
        result.out = readBytes(outputs_ / "out");
        result.err = readBytes(outputs_ / "err");
        return result;
    }

private:
    TempDir outputs_;
    pid_t pid_ = -1;
    bool reaped_ = false;
    bool timedOut_ = false;
    int status_ = 0;
};

}  // namespace varnel::testing
