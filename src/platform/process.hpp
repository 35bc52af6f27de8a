#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnel {

// Starts the program file as a new process of its own, its path as argv[0] followed by
// `arguments`, in `workingFolder` (this process's own when empty), and returns without waiting
// for it. No shell is involved: the file is executed directly, so nothing in its name or the
// arguments is interpreted. On POSIX its standard input and output are the null device: a
// detached program never reads or writes this program's terminal. False when the process could
// not be started (missing, not executable, not a program the system can run, no such folder).
bool startDetachedProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments = {},
                          const std::filesystem::path& workingFolder = {});

// The first executable file called `name` in the folders of PATH; none when there is none.
std::optional<std::filesystem::path> findOnSearchPath(std::string_view name);

enum class ProgramStart {
    Started,
    Failed,
    // A Windows program ("MZ") that this system cannot start without Wine.
    NeedsWine,
    // The user said no when Windows asked for administrator rights: nothing was started.
    Cancelled,
};

// Starts a program file for a test run as Explorer would, in the program's own folder (a program
// that opens files beside itself finds them), its path the only argument. Windows starts it
// through the shell, which asks for administrator rights when its manifest wants them; any file
// is run as a program there, never opened as a document. On POSIX a Windows program goes through
// `wine` when that is on PATH, anything else is started directly, and what a console program
// prints is discarded.
ProgramStart startProgramFile(const std::filesystem::path& program);

}  // namespace varnel

namespace varnel {

// A write past the file-size limit then fails with an error that the run reports and cleans up
// after, instead of a signal that ends the process on the spot.
void ignoreFileSizeLimitSignal();

}  // namespace varnel
