#pragma once

#include <filesystem>

namespace varnel {

// Starts the program file as a new process of its own, its path as the only argument, and
// returns without waiting for it. No shell is involved: the file is executed directly, so
// nothing in its name is interpreted. False when the process could not be started (missing,
// not executable, not a program the system can run).
bool startDetachedProcess(const std::filesystem::path& program);

}  // namespace varnel

namespace varnel {

// A write past the file-size limit then fails with an error that the run reports and cleans up
// after, instead of a signal that ends the process on the spot.
void ignoreFileSizeLimitSignal();

}  // namespace varnel
