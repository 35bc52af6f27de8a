#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "resources/template_ranges.hpp"
#include "support/file_bytes.hpp"

namespace varnel {
namespace {

TEST(TemplateRanges, TheDemosMenusAndDialogsAreFoundApartAndInOrder) {
    const std::string file =
        testing::readBytes(std::filesystem::path(VARNEL_FIXTURES_DIR) / "resource_demo/resource_demo64.exe");
    const std::vector<ByteRange> ranges = menuAndDialogRanges(file);
    // Two menus and two dialogs in two languages; neighbours may merge.
    ASSERT_FALSE(ranges.empty());
    for (std::size_t k = 0; k < ranges.size(); ++k) {
        EXPECT_LT(ranges[k].begin, ranges[k].end);
        if (k > 0) {
            EXPECT_GT(ranges[k].begin, ranges[k - 1].end);
        }
    }
    EXPECT_TRUE(menuAndDialogRanges("not a program").empty());

    const std::vector<ByteRange> hand = {{10, 20}, {30, 40}};
    for (const auto& [offset, inside] : std::vector<std::pair<std::uint64_t, bool>>{
             {0, false}, {10, true}, {19, true}, {20, false}, {29, false}, {30, true}, {39, true}, {40, false}})
        EXPECT_EQ(insideAny(hand, offset), inside) << offset;
    EXPECT_FALSE(insideAny({}, 5));
}

}  // namespace
}  // namespace varnel
