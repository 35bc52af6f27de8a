#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnel {

// Starts the program file as a new process of its own, its path as argv[0] followed by
// `arguments`, and returns without waiting for it. No shell is involved: the file is executed
// directly, so nothing in its name or the arguments is interpreted. False when the process
// could not be started (missing, not executable, not a program the system can run).
bool startDetachedProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments = {});

// The first executable file called `name` in the folders of PATH; none when there is none.
std::optional<std::filesystem::path> findOnSearchPath(std::string_view name);

enum class ProgramStart {
    Started,
    Failed,
    // A Windows program ("MZ") that this system cannot start without Wine.
    NeedsWine,
};

// Starts a program file for a test run: a Windows program through `wine` when that is on
// PATH (the program's path its only argument), anything else directly.
ProgramStart startProgramFile(const std::filesystem::path& program);

}  // namespace varnel

namespace varnel {

// A write past the file-size limit then fails with an error that the run reports and cleans up
// after, instead of a signal that ends the process on the spot.
void ignoreFileSizeLimitSignal();

// Lets the calling thread give way to the others: for work done beside a run whose result is
// wanted only at its end, so that it takes the processors the run leaves idle.
void lowerCurrentThreadPriority();

}  // namespace varnel
