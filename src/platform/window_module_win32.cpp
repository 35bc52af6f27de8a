#include <windows.h>

#include <string>

#include "platform/window_module.hpp"

namespace varnel {

// On Windows the module ships beside the executable: `installedFolder` plays no part.
std::optional<int> runWindowModule(int argc, char** argv, const std::filesystem::path& /*installedFolder*/) {
    std::wstring executable(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, executable.data(), static_cast<DWORD>(executable.size()));
        if (length == 0) return std::nullopt;
        if (length < executable.size()) {
            executable.resize(length);
            break;
        }
        executable.resize(executable.size() * 2);
    }
    // Only the full path: the DLL search order plays no part.
    const std::filesystem::path module = std::filesystem::path(executable).parent_path() / L"varnel-window.dll";
    const HMODULE loaded = LoadLibraryExW(module.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!loaded) return std::nullopt;
    using Entry = int (*)(int, char**);
    // GetProcAddress gives every symbol one generic function type; the module's entry has this one.
    if (const FARPROC found = GetProcAddress(loaded, "varnel_run_window"))
        return reinterpret_cast<Entry>(reinterpret_cast<void*>(found))(argc, argv);
    FreeLibrary(loaded);
    return std::nullopt;
}

}  // namespace varnel
