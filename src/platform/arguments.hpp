#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace varnel {

// The program's arguments after its own name, as UTF-8. POSIX passes argv's bytes on as they
// are; Windows reads its wide command line, so that no argument passes through the ANSI code
// page (whose "?" would stand for every character it lacks).
std::vector<std::string> commandLineArguments(int argc, char** argv);

// The running program's own file, as the system started it; empty when the system cannot say.
std::filesystem::path thisProgramFile();

}  // namespace varnel
