// The ini conversion against symlinks, which the Windows build's file library cannot make.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "iniconv/ini_conversion.hpp"
#include "iniconv/ini_test_support.hpp"
#include "support/temp_dir.hpp"

namespace varnel {
namespace {

// The link's path differs from the comparison file's, so comparing the two names would not show
// that they lead to the same file. The run must end with the refusal message, and the bytes read
// back show that the input was not written through the link.
TEST(ComparisonToIniLinks, AnIniThatIsASymlinkToTheComparisonFileIsRefused) {
    testing::TempDir dir;
    const std::string comparison = (dir / "demo.exe.a.txt").string();
    const std::string original = "\r\n1:a\r\na\r\n";
    testing::writeBytes(comparison, original);
    std::filesystem::create_symlink(comparison, dir / "link.txt");
    testing::MessageMomentHost run;
    EXPECT_FALSE(comparisonToIni(comparison, (dir / "link.txt").string(), run).completed);
    EXPECT_EQ(run.record.messages, std::vector<std::string>{"ini 文件不能与Varnel对照文件相同，请重新选择！"});
    EXPECT_EQ(testing::readBytes(comparison), original);
}

}  // namespace
}  // namespace varnel
