// The exchange formats over comparison files of "资源字串": every unit names its resource and item,
// and carries no byte room, as "资源" takes a translation of any length.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/file_bytes.hpp"
#include "support/run_command.hpp"
#include "support/temp_dir.hpp"

namespace varnel {
namespace {

namespace fs = std::filesystem;

TEST(CatOfResources, EveryUnitNamesItsResourceAndHasNoRoom) {
    testing::TempDir dir;
    const fs::path program = dir.path() / "demo.exe";
    fs::copy_file(fs::path(VARNEL_FIXTURES_DIR) / "resource_demo/resource_demo64.exe", program);
    const std::string comparison = program.string() + ".r.txt";
    ASSERT_EQ(testing::runVarnel({"extract", program.string(), "--mode", "resources"}).exitStatus, 0);
    const std::string xliff = (dir.path() / "demo.xlf").string();
    const testing::CommandResult made =
        testing::runVarnel({"to-xliff", comparison, xliff, "--program", program.string()});
    ASSERT_EQ(made.exitStatus, 0) << made.err;
    const std::string document = testing::readBytes(xliff);
    EXPECT_EQ(document.find("maxbytes"), std::string::npos);
    EXPECT_NE(document.find("菜单 100，语言 1033，项 1001（以“资源”方式回写，长度不限）"), std::string::npos);
    EXPECT_NE(document.find("字串表 7，语言 1033，项 101"), std::string::npos);
    EXPECT_NE(document.find("版本信息 1，语言 1033，项 CompanyName"), std::string::npos);
}

}  // namespace
}  // namespace varnel
