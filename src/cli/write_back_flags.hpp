#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "writeback/writeback_run.hpp"

namespace varnel::cli {

// The write-back's arguments, as write-back and check both take them: the options, or the exit
// status when the arguments asked for the help or were wrong (both already printed).
struct WriteBackArguments {
    std::optional<WriteBackOptions> options;
    int status = 0;
};
WriteBackArguments parseWriteBackArguments(std::string_view command, std::span<const std::string_view> arguments,
                                           std::string_view help);

}  // namespace varnel::cli
