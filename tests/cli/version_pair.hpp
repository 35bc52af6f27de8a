#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/run_command.hpp"
#include "support/temp_dir.hpp"

namespace varnel::testing {

// The two versions of the fixture program in `dir`, each extracted with the default mode into
// its default comparison file: what the carry tests start from.
struct VersionPair {
    std::filesystem::path v1, v2;
    std::string oldPath, newPath;  // their comparison files
};

inline VersionPair extractVersionPair(const TempDir& dir) {
    const std::filesystem::path fixtures(VARNEL_FIXTURES_DIR);
    VersionPair pair{dir / "demo1.exe", dir / "demo2.exe", {}, {}};
    std::filesystem::copy_file(fixtures / "version_demo_1.exe", pair.v1);
    std::filesystem::copy_file(fixtures / "version_demo_2.exe", pair.v2);
    EXPECT_EQ(runVarnel({"extract", pair.v1.string()}).exitStatus, 0);
    EXPECT_EQ(runVarnel({"extract", pair.v2.string()}).exitStatus, 0);
    pair.oldPath = pair.v1.string() + ".a.txt";
    pair.newPath = pair.v2.string() + ".a.txt";
    return pair;
}

}  // namespace varnel::testing
