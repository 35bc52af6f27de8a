#pragma once

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace varnel::testing {

// A Wine prefix of the build folder's, shared by every test that runs a Windows program, made on
// first use; none where Wine is missing. CTest runs tests in parallel processes, and two of them
// making one prefix at once leave it half made: the first to come makes it, under a lock, while
// the others wait. `windowless` prefixes send windows to Wine's null graphics driver (nothing is
// drawn, the program runs as with a display). Under Windows itself there is no Wine to run.
inline std::optional<std::filesystem::path> sharedWinePrefix(const std::filesystem::path& buildFolder,
                                                             bool windowless = false) {
#ifdef _WIN32
    (void)buildFolder;
    (void)windowless;
    return std::nullopt;
#else
    if (std::system("command -v wine >/dev/null 2>&1") != 0) return std::nullopt;
    const std::filesystem::path prefix = buildFolder / (windowless ? "wine-prefix-windowless" : "wine-prefix-tests");
    const std::string lockPath = prefix.string() + ".lock";
    const int lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0 || ::flock(lock, LOCK_EX) != 0) {
        if (lock >= 0) ::close(lock);
        return std::nullopt;
    }
    const std::filesystem::path ready = prefix / ".made-by-tests";
    if (!std::filesystem::exists(ready)) {
        const std::string environment = "WINEPREFIX='" + prefix.string() + "' WINEDEBUG=-all ";
        std::string command = environment + "wineboot -i >/dev/null 2>&1";
        if (windowless)
            command += "; " + environment +
                       "wine reg add 'HKCU\\Software\\Wine\\Drivers' /v Graphics /d null /f >/dev/null 2>&1";
        command += "; " + environment + "wineserver -w";
        if (std::system(command.c_str()) == 0) std::ofstream(ready).put('\n');
    }
    ::close(lock);
    if (!std::filesystem::exists(ready)) return std::nullopt;
    return prefix;
#endif
}

}  // namespace varnel::testing
