#include "iniconv/ini_kernels.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "format/comparison_lines.hpp"

namespace varnel::ini_kernels {
namespace {

#if VARNEL_SSE2
namespace simd = sse2;
#else
namespace simd = plain;  // no vector kernels in this build: the checks against the rules remain
#endif

bool operator==(const FeedsAndZeros& a, const FeedsAndZeros& b) { return a.feeds == b.feeds && a.zeros == b.zeros; }

bool sameClasses(const ByteClasses& a, const ByteClasses& b) {
    return a.feeds == b.feeds && a.zeros == b.zeros && a.digits == b.digits && a.separators == b.separators;
}

bool bit(std::uint64_t mask, std::size_t lane) { return (mask >> lane & 1) != 0; }

// Every byte value in every lane, over backgrounds of other classes: the vector kernels equal
// the plain ones, and each bit follows the rule the line finders use byte by byte.
template <char separator>
void checkEveryLane() {
    for (const char background : {' ', '5', '\n', separator}) {
        std::vector<char> block(64, background);
        for (std::size_t lane = 0; lane < 64; ++lane) {
            for (int value = 0; value < 256; ++value) {
                const auto byte = static_cast<char>(value);
                block[lane] = byte;
                const ByteClasses classes = plain::byteClasses64<separator>(block.data());
                ASSERT_TRUE(sameClasses(simd::byteClasses64<separator>(block.data()), classes))
                    << "lane " << lane << " byte " << value;
                EXPECT_EQ(bit(classes.feeds, lane), byte == '\n');
                EXPECT_EQ(bit(classes.zeros, lane), byte == '\0');
                EXPECT_EQ(bit(classes.digits, lane), isAsciiDigit(byte)) << value;
                EXPECT_EQ(bit(classes.separators, lane), byte == separator);
                const FeedsAndZeros masks = plain::feedsAndZeros64(block.data());
                ASSERT_TRUE(simd::feedsAndZeros64(block.data()) == masks) << "lane " << lane << " byte " << value;
                EXPECT_EQ(masks.feeds, classes.feeds);
                EXPECT_EQ(masks.zeros, classes.zeros);
            }
            block[lane] = background;
        }
    }
}

TEST(IniKernelsTest, EveryByteInEveryLane) {
    checkEveryLane<':'>();
    checkEveryLane<'='>();
}

// Blocks at every offset of a buffer of the bytes that matter (digits, separators, LFs, zero
// bytes) mixed with any others, its first and last block included.
TEST(IniKernelsTest, RandomBlocks) {
    std::mt19937 random(20261214);
    const char common[] = {'0', '9', '/', ':', '=', '\n', '\r', '\0', 'a'};
    std::vector<char> bytes(4096);
    for (char& byte : bytes) byte = random() % 2 ? common[random() % sizeof common] : static_cast<char>(random() % 256);
    for (std::size_t at = 0; at + 64 <= bytes.size(); ++at) {
        const char* block = bytes.data() + at;
        ASSERT_TRUE(sameClasses(simd::byteClasses64<':'>(block), plain::byteClasses64<':'>(block))) << at;
        ASSERT_TRUE(sameClasses(simd::byteClasses64<'='>(block), plain::byteClasses64<'='>(block))) << at;
        ASSERT_TRUE(simd::feedsAndZeros64(block) == plain::feedsAndZeros64(block)) << at;
    }
}

}  // namespace
}  // namespace varnel::ini_kernels
