#pragma once

// Shared by the harnesses: reading choices off the front of the input, the harness's own folder,
// and invariant checks that stop the run as a crash so that libFuzzer keeps the input.

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "support/file_bytes.hpp"

namespace varnel::fuzz {

[[noreturn]] inline void invariantBroken(const char* condition, const char* file, int line) {
    std::fprintf(stderr, "\n==INVARIANT== %s:%d: %s\n", file, line, condition);
    std::fflush(stderr);
    std::abort();
}

#define FUZZ_CHECK(condition) \
    ((condition) ? static_cast<void>(0) : ::varnel::fuzz::invariantBroken(#condition, __FILE__, __LINE__))

// The input taken from its front: option bytes first, whatever is left is data. Missing bytes
// read as zero, so every input gives some choice.
class InputReader {
public:
    InputReader(const std::uint8_t* data, std::size_t size) : rest_(reinterpret_cast<const char*>(data), size) {}

    std::uint8_t byte() {
        if (rest_.empty()) return 0;
        const auto value = static_cast<std::uint8_t>(rest_.front());
        rest_.remove_prefix(1);
        return value;
    }
    std::uint16_t uint16() {
        const std::uint16_t low = byte();
        return static_cast<std::uint16_t>(low | byte() << 8);
    }
    // Up to `count` bytes.
    std::string_view bytes(std::size_t count) {
        const std::string_view taken = rest_.substr(0, std::min(count, rest_.size()));
        rest_.remove_prefix(taken.size());
        return taken;
    }
    // Two parts split by a 2-byte length in front of the first.
    std::pair<std::string_view, std::string_view> split() {
        const std::string_view first = bytes(uint16());
        return {first, rest()};
    }
    std::string_view rest() { return bytes(rest_.size()); }

private:
    std::string_view rest_;
};

inline void removeQuietly(const std::filesystem::path& path) {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

// A folder of this process's own (in memory under /dev/shm where there is one), removed at exit.
// TMPDIR points at it, so the write-back's undo copy lands there too.
inline const std::filesystem::path& harnessFolder() {
    // Never destroyed: the exit handler that removes the folder may run after static destructors.
    static const std::filesystem::path* const folder = [] {
        std::error_code error;
        const std::filesystem::path base =
            std::filesystem::is_directory("/dev/shm", error) ? "/dev/shm" : std::filesystem::temp_directory_path();
        std::string pattern = (base / "varnel-fuzz-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) invariantBroken("mkdtemp of the harness folder", __FILE__, __LINE__);
        ::setenv("TMPDIR", pattern.c_str(), 1);
        const auto* made = new std::filesystem::path(pattern);
        std::atexit([] { removeQuietly(harnessFolder()); });
        return made;
    }();
    return *folder;
}

// An empty folder inside the harness folder for one input.
inline std::filesystem::path freshWorkFolder() {
    const std::filesystem::path work = harnessFolder() / "work";
    removeQuietly(work);
    std::filesystem::create_directory(work);
    return work;
}

using ::varnel::testing::readBytes;
using ::varnel::testing::writeBytes;

inline bool exists(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::exists(path, error);
}

// The names in a folder, sorted; none for a missing one.
inline std::vector<std::string> namesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Whether every name in the folder is one of `allowed`: anything else is a temporary left behind.
inline bool holdsOnly(const std::filesystem::path& folder, std::vector<std::string> allowed) {
    for (const std::string& name : namesIn(folder)) {
        if (std::find(allowed.begin(), allowed.end(), name) == allowed.end()) {
            std::fprintf(stderr, "unexpected file in %s: %s\n", folder.c_str(), name.c_str());
            return false;
        }
    }
    return true;
}

// Whether `part` is a view into `whole`.
inline bool liesInside(std::string_view part, std::string_view whole) {
    return part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size();
}

}  // namespace varnel::fuzz
