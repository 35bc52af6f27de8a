#pragma once
// What the test-run tests share: the fixture program that reports the folder it was started in,
// and a working folder of the test's own choosing to start it from.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "support/temp_dir.hpp"

namespace varnel::testing {

// A console program (working_folder_demo.c) that prints a line and then writes its working folder,
// in UTF-8, to `workingFolderReport` in that folder.
inline std::filesystem::path workingFolderDemo() {
    return std::filesystem::path(VARNEL_FIXTURES_DIR) / "working_folder_demo.exe";
}
inline constexpr const char* workingFolderReport = "working-folder.txt";

// This process's working folder while the object lives; the old one comes back afterwards.
class WorkingFolder {
public:
    explicit WorkingFolder(const std::filesystem::path& folder) : old_(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
    }
    ~WorkingFolder() {
        std::error_code ignored;
        std::filesystem::current_path(old_, ignored);
    }
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;

private:
    std::filesystem::path old_;
};

// Where a started program wrote its report, the program's folder or the one it was started from,
// and what it wrote; none when neither has one within the limit (its first start under Wine makes
// the prefix's server, hence the long limit).
struct WorkingFolderReport {
    std::filesystem::path folder;
    std::string text;
};
inline std::optional<WorkingFolderReport> waitForWorkingFolderReport(
    const std::filesystem::path& programFolder, const std::filesystem::path& startedFrom,
    std::chrono::seconds limit = std::chrono::seconds(120)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        for (const std::filesystem::path& folder : {programFolder, startedFrom}) {
            // Written whole through a rename: once the name is there, so is the text.
            if (std::filesystem::exists(folder / workingFolderReport))
                return WorkingFolderReport{folder, readBytes(folder / workingFolderReport)};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
}

}  // namespace varnel::testing
