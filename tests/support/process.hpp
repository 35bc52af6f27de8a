#pragma once
// Running the built program the way faults happen to it: started without waiting, killed at any
// moment, under a file-size limit (POSIX), beside a test that holds a lock on its files.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.hpp"
#include "support/temp_dir.hpp"

namespace varnel::testing {

struct ProcessOptions {
    // The largest file the child may write (RLIMIT_FSIZE); POSIX only.
    std::optional<std::uint64_t> fileSizeLimit;
    // The most memory the child may map (RLIMIT_AS); POSIX only.
    std::optional<std::uint64_t> addressSpaceLimit = std::nullopt;
};

struct ProcessResult {
    bool exited = false;  // false: ended by a signal (see `signal`) or killed by the test
    int exitStatus = -1;
    int signal = 0;
    bool timedOut = false;  // killed by finish() because it outlived its limit
    std::string out;
    std::string err;
};

}  // namespace varnel::testing

// RunningVarnel: the built varnel-assistant, started and left running until finish() or kill().
#ifdef _WIN32
#include "support/process_win32.hpp"
#else
#include "support/process_posix.hpp"
#endif

namespace varnel::testing {

inline ProcessResult runVarnelWithin(const std::vector<std::string>& arguments, std::chrono::milliseconds limit,
                                     const ProcessOptions& options = {}) {
    return RunningVarnel(arguments, options).finish(limit);
}

// The lock a run of the program holds on a file it replaces, held by the test itself, as a second
// run would hold it.
class HeldLock {
public:
    explicit HeldLock(const std::filesystem::path& path) {
        LockFailure failure = LockFailure::None;
        lock_ = FileLock::acquire(path, failure);
    }
    bool held() const { return lock_.has_value(); }

private:
    std::optional<FileLock> lock_;
};

// The names in a folder, without "." and "..".
inline std::set<std::string> folderEntries(const std::filesystem::path& folder) {
    std::set<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        names.insert(entry.path().filename().string());
    return names;
}

}  // namespace varnel::testing
