#pragma once

#include <filesystem>
#include <optional>

namespace varnel {

// Loads the window module (varnel-window.so) from beside the executable (a build tree),
// or else from `installedFolder` taken relative to the executable's folder (an installed program, under whatever
// prefix), and runs its window; none when no module can be loaded.
std::optional<int> runWindowModule(int argc, char** argv, const std::filesystem::path& installedFolder);

}  // namespace varnel
