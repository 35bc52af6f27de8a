#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace varnel {

// What both programs do before anything else: memory that runs out where no job's handler
// reaches ends the program with the message instead of an abort; a write past the file-size
// limit fails as a write instead of ending the process.
void prepareProgramStart();

// The file to open in the window when the arguments are one file dropped on the program's icon
// (Explorer passes its full path as the only argument); none for a command line. Only a full
// path to an existing file counts, so a subcommand or a flag never does, nor a relative name
// that a subcommand shares.
std::optional<std::string> droppedFileArgument(std::span<const std::string_view> arguments);

}  // namespace varnel
