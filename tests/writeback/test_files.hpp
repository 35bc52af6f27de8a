#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace varnel::testing {

// The names in a folder, sorted.
inline std::vector<std::string> namesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& item : std::filesystem::directory_iterator(folder))
        names.push_back(item.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A file without write permission while the object lives: no write bits on POSIX, the read-only
// attribute on Windows. Writable again afterwards, since Windows deletes no read-only file and the
// test's folder must go.
class ReadOnly {
public:
    explicit ReadOnly(std::filesystem::path path) : path_(std::move(path)) {
        std::filesystem::permissions(path_, writeBits, std::filesystem::perm_options::remove);
    }
    ~ReadOnly() {
        std::error_code ignored;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_write, std::filesystem::perm_options::add,
                                     ignored);
    }
    ReadOnly(const ReadOnly&) = delete;
    ReadOnly& operator=(const ReadOnly&) = delete;

private:
    static constexpr auto writeBits = std::filesystem::perms::owner_write | std::filesystem::perms::group_write |
                                      std::filesystem::perms::others_write;
    std::filesystem::path path_;
};

}  // namespace varnel::testing
