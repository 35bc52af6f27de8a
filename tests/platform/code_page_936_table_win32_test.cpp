// The Linux build converts code page 936 with a table made to match Windows' own converter; here
// that table meets the Windows converter itself, unit by unit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "platform/code_page_936.hpp"
#include "support/temp_dir.hpp"

namespace varnel {
namespace {

// Units where Wine's converter is known to differ from Windows' (and so from the Linux table):
// the half-width arrows U+FFE9..U+FFEC and the half-width circle U+FFEE, which Windows best-fits
// to one control byte (0x1B, 0x18, 0x1A, 0x19, 0x09) and Wine gives as "?". No mode accepts either.
// A unit outside this list that differs is a fault of the Linux table or of the Windows build.
constexpr std::uint16_t knownWineDifferences[] = {0xFFE9, 0xFFEA, 0xFFEB, 0xFFEC, 0xFFEE};

TEST(CodePage936TableOnWindows, EqualsTheTableOfTheLinuxBuildUnitByUnit) {
    const std::string linux = std::string(VARNEL_LINUX_CODE_PAGE_TABLE).empty()
                                  ? std::string()
                                  : testing::readBytes(VARNEL_LINUX_CODE_PAGE_TABLE);
    if (linux.empty())
        GTEST_SKIP() << "no table from a Linux build: configure with -DVARNEL_LINUX_CODE_PAGE_TABLE=<linux "
                        "build>/code_page_936.table";
    ASSERT_EQ(linux.size(), 65536u * 3);
    const CodePage936Table& windows = codePage936Table();
    std::vector<std::uint16_t> differing;
    for (std::uint32_t unit = 0; unit < 65536; ++unit) {
        const CodePage936Bytes& mine = windows[unit];
        const auto theirs = [&](int k) {
            return static_cast<std::uint8_t>(linux[3 * unit + static_cast<unsigned>(k)]);
        };
        const bool same =
            mine.length == theirs(0) && mine.bytes[0] == theirs(1) && (mine.length < 2 || mine.bytes[1] == theirs(2));
        if (same) continue;
        differing.push_back(static_cast<std::uint16_t>(unit));
        if (std::find(std::begin(knownWineDifferences), std::end(knownWineDifferences), unit) ==
            std::end(knownWineDifferences))
            ADD_FAILURE() << std::hex << "U+" << unit << ": Windows gives " << int{mine.length} << " byte(s) "
                          << int{mine.bytes[0]} << " " << int{mine.bytes[1]} << ", Linux " << int{theirs(0)}
                          << " byte(s) " << int{theirs(1)} << " " << int{theirs(2)};
    }
    // Every known difference is still seen: a list that outlives its cause would hide a new one.
    EXPECT_EQ(differing.size(), std::size(knownWineDifferences));
}

}  // namespace
}  // namespace varnel
