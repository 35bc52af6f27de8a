#pragma once

#include <string>
#include <vector>

#include "support/process.hpp"

namespace varnel::testing {

struct CommandResult {
    int exitStatus = -1;
    std::string out;
    std::string err;
};

// Runs the built varnel-assistant with `arguments` (no shell), capturing both output streams.
inline CommandResult runVarnel(const std::vector<std::string>& arguments) {
    ProcessResult finished = RunningVarnel(arguments).finish(std::chrono::minutes(5));
    return {finished.exited ? finished.exitStatus : -1, std::move(finished.out), std::move(finished.err)};
}

}  // namespace varnel::testing
