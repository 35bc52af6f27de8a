#include "writeback/range_selection.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/recording_run_host.hpp"

namespace varnel {
namespace {

std::string comparisonText(const std::vector<std::string>& numbers) {
    std::string text;
    for (const std::string& number : numbers) text += "\r\n" + number + ":t\r\nt\r\n";
    return text;
}

struct RangeCase {
    const char* name;
    std::vector<std::string> numbers;
    std::string minimum, maximum;
    std::size_t first, count;  // when selected: the index of the first entry, and how many
    std::string message;       // when stopped
};

class RangeTest : public ::testing::TestWithParam<RangeCase> {};

TEST_P(RangeTest, SelectsOrStopsWithItsMessage) {
    const RangeCase& c = GetParam();
    const std::string text = comparisonText(c.numbers);
    RecordingRunHost host;
    const Result<EntrySelection> selection = selectEntryRange(text, c.minimum, c.maximum, host);
    EXPECT_EQ(selection.ok() ? std::string() : selection.stop().message, c.message);
    if (!selection.ok()) {
        EXPECT_EQ(selection.stop().reason, StopReason::InvalidChoice);
    }
    if (c.message.empty()) {
        ASSERT_TRUE(selection.ok());
        const std::vector<ComparisonEntry> entries = readComparisonEntries(text);
        const std::optional<FoundEntry> first = findComparisonEntry(text, selection->from);
        ASSERT_TRUE(first);
        EXPECT_EQ(first->entry.entryText.data(), entries[c.first].entryText.data());
        EXPECT_EQ(selection->count, c.count);
        EXPECT_GT(host.eventsProcessed, 0);
    }
}

// The repeated 200 lets a case show which of two equal entries becomes the start.
const std::vector<std::string> numbers = {"100", "200", "200", "300", "400"};
const std::string enterRange = "请先输入有效的回写范围！";
const std::string minimumOutside = "输入的回写范围最小值已超出实际范围！请重新输入。";
const std::string maximumNotGreater = "输入的回写范围最大值应大于最小值！请重新输入。";
const std::string maximumOutside = "输入的回写范围最大值已超出实际范围！请重新输入。";
const std::string notCorrect = "输入的回写范围最小值或最大值不正确！请重新输入。";

// "200" to "300" starts at the later 200, index 2, and so counts 2 entries. "100.7" finds entry
// 100, yet the fraction still counts in the checks: with the single entry 100, a maximum of
// "100.5" is reported as outside, not as too small. When both bounds lie too high, as 401 and 500
// do, the minimum is reported. Bounds within the limits that name no entry, or whose entries stand
// in the wrong order, get notCorrect.
INSTANTIATE_TEST_SUITE_P(
    Cases, RangeTest,
    ::testing::Values(RangeCase{"Whole", numbers, "100", "400", 0, 5, ""},
                      RangeCase{"LaterEqualMinimumWins", numbers, "200", "300", 2, 2, ""},
                      RangeCase{"IntegerPartOfTypedBounds", numbers, "100.7", "300.2", 0, 4, ""},
                      RangeCase{"EmptyBound", numbers, "", "300", 0, 0, enterRange},
                      RangeCase{"NotANumber", numbers, "1e2", "abc", 0, 0, enterRange},
                      RangeCase{"MinimumBelow", numbers, "99", "300", 0, 0, minimumOutside},
                      RangeCase{"MinimumAbove", numbers, "401", "500", 0, 0, minimumOutside},
                      RangeCase{"EqualBounds", numbers, "200", "200", 0, 0, maximumNotGreater},
                      RangeCase{"MaximumBelowMinimum", numbers, "300", "200", 0, 0, maximumNotGreater},
                      RangeCase{"MaximumAbove", numbers, "100", "401", 0, 0, maximumOutside},
                      RangeCase{"BoundsBetweenNumbers", numbers, "150", "250", 0, 0, notCorrect},
                      RangeCase{"MaximumBeforeMinimum", {"100", "300", "200", "400"}, "200", "300", 0, 0, notCorrect},
                      RangeCase{"OneEntryNeverPasses", {"100"}, "100", "100.5", 0, 0, maximumOutside}),
    [](const ::testing::TestParamInfo<RangeCase>& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace varnel
