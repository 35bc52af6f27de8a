#include <dlfcn.h>

#include <system_error>

#include "platform/window_module.hpp"

namespace varnel {

std::optional<int> runWindowModule(int argc, char** argv, const std::filesystem::path& installedFolder) {
    constexpr const char* moduleName = "varnel-window.so";
    std::error_code error;
    // The executable's real place: a symlink to it elsewhere (~/bin) does not move its module.
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || !executable.is_absolute()) return std::nullopt;
    const std::filesystem::path executableFolder = executable.parent_path();
    for (const std::filesystem::path& folder : {executableFolder, executableFolder / installedFolder}) {
        // Only absolute paths: the search path of the dynamic loader plays no part.
        void* module = ::dlopen((folder / moduleName).c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module) continue;
        using Entry = int (*)(int, char**);
        if (const auto entry = reinterpret_cast<Entry>(::dlsym(module, "varnel_run_window"))) return entry(argc, argv);
        ::dlclose(module);
    }
    return std::nullopt;
}

}  // namespace varnel
