#pragma once

#include <filesystem>
#include <string>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace varnel::testing {

// The private folder of undo copies that the program makes under the base named by
// privateFolderBaseVariable: per user on POSIX, where the base is shared; the base is the
// user's own on Windows.
inline std::filesystem::path undoFolderUnder(const std::filesystem::path& base) {
#ifdef _WIN32
    return base / "varnel-assistant";
#else
    return base / ("varnel-assistant-" + std::to_string(::getuid()));
#endif
}

}  // namespace varnel::testing
