#pragma once
// Windows only: the command line CreateProcessW is given.

#include <filesystem>
#include <string>
#include <vector>

namespace varnel {

// The program's quoted path followed by each argument (UTF-8), quoted so that the C runtime's
// parser and CommandLineToArgvW read every one back exactly.
std::wstring windowsCommandLine(const std::filesystem::path& program, const std::vector<std::string>& arguments);

}  // namespace varnel
