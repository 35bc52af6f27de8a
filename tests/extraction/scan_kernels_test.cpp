#include "extraction/scan_kernels.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "extraction/qualification.hpp"

namespace varnel::scan_kernels {
namespace {

#if VARNEL_SSE2
namespace simd = sse2;
#else
namespace simd = plain;  // no vector kernels in this build: the checks against the rules remain
#endif

// A 16-byte kernel under test: its answer for the block at the pointer.
using Kernel16 = std::function<std::uint32_t(const unsigned char*)>;
// The rule for one lane: its byte and the neighbour the kernel looks at (before or after it).
using LaneRule = std::function<bool(unsigned char byte, unsigned char neighbour)>;

enum class Neighbour { Before, After, None };

// Every byte value in every lane, next to every value of the neighbour the rule looks at
// (block[-1] and block[16] included), over backgrounds of zero and non-zero bytes: the vector
// kernel equals the plain one, and each bit follows the rule.
void checkEveryLane(const Kernel16& plainKernel, const Kernel16& vectorKernel, const LaneRule& rule, Neighbour side) {
    for (const unsigned char background : {std::uint8_t{0x00}, std::uint8_t{0x41}, std::uint8_t{0xFF}}) {
        std::vector<unsigned char> buffer(18, background);
        unsigned char* const block = buffer.data() + 1;
        for (int lane = 0; lane < 16; ++lane) {
            unsigned char& neighbour = side == Neighbour::After ? block[lane + 1] : block[lane - 1];
            const int others = side == Neighbour::None ? 1 : 256;
            for (int byte = 0; byte < 256; ++byte) {
                for (int other = 0; other < others; ++other) {
                    block[lane] = static_cast<unsigned char>(byte);
                    if (side != Neighbour::None) neighbour = static_cast<unsigned char>(other);
                    const std::uint32_t expected = plainKernel(block);
                    const std::uint32_t got = vectorKernel(block);
                    const bool ruled = rule(block[lane], neighbour);
                    if (got != expected || ((expected >> lane & 1) != 0) != ruled) {
                        ADD_FAILURE() << "lane " << lane << " byte " << byte << " neighbour " << int{neighbour}
                                      << " background " << int{background} << ": plain " << expected << ", vector "
                                      << got << ", rule " << ruled;
                        return;
                    }
                }
            }
            buffer.assign(buffer.size(), background);
        }
    }
}

// Mostly zero bytes and printable ASCII, with some of everything else, so that each rule sees
// all of its cases next to each other.
std::vector<unsigned char> randomBytes(std::size_t size, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<unsigned char> bytes(size);
    for (unsigned char& byte : bytes) {
        const auto pick = random() % 4;
        byte = pick == 0   ? 0
               : pick == 1 ? static_cast<unsigned char>(0x20 + random() % 0x5F)
                           : static_cast<unsigned char>(random());
    }
    return bytes;
}

// Random blocks at every offset of a buffer, its first and last included.
void checkRandomBlocks(const Kernel16& plainKernel, const Kernel16& vectorKernel) {
    const std::vector<unsigned char> bytes = randomBytes(4096, 20261214);
    for (std::size_t at = 1; at + 17 <= bytes.size(); ++at)
        ASSERT_EQ(vectorKernel(bytes.data() + at), plainKernel(bytes.data() + at)) << "block at " << at;
}

TEST(ScanKernelsTest, RunByteRuleIsTheScannerTable) {
    for (int value = 0; value < 256; ++value) {
        const auto byte = static_cast<unsigned char>(value);
        EXPECT_EQ(isAsciiRunByte(byte, false), isPrintableAscii(byte)) << value;
        EXPECT_EQ(isAsciiRunByte(byte, true), isPrintableAscii(byte) || byte >= 0x80) << value;
    }
}

TEST(ScanKernelsTest, ZeroByteMask16) {
    const Kernel16 plainKernel = [](const unsigned char* b) { return plain::zeroByteMask16(b); };
    const Kernel16 vectorKernel = [](const unsigned char* b) { return simd::zeroByteMask16(b); };
    checkEveryLane(
        plainKernel, vectorKernel, [](unsigned char byte, unsigned char) { return byte == 0; }, Neighbour::None);
    checkRandomBlocks(plainKernel, vectorKernel);
}

// The rule as the scanner's table has it: its printable ASCII, and bytes from 0x80 in Mixed.
TEST(ScanKernelsTest, AsciiRunByteMask) {
    for (const bool mixed : {false, true}) {
        SCOPED_TRACE(mixed ? "Mixed" : "EnglishOnly");
        const Kernel16 plainKernel = [mixed](const unsigned char* b) { return plain::asciiRunByteMask16(b, mixed); };
        const Kernel16 vectorKernel = [mixed](const unsigned char* b) { return simd::asciiRunByteMask16(b, mixed); };
        checkEveryLane(
            plainKernel, vectorKernel,
            [mixed](unsigned char byte, unsigned char) { return isPrintableAscii(byte) || (mixed && byte >= 0x80); },
            Neighbour::None);
        checkRandomBlocks(plainKernel, vectorKernel);
    }
}

TEST(ScanKernelsTest, HighByteMask) {
    const Kernel16 plainKernel = [](const unsigned char* b) { return plain::highByteMask16(b); };
    const Kernel16 vectorKernel = [](const unsigned char* b) { return simd::highByteMask16(b); };
    checkEveryLane(
        plainKernel, vectorKernel, [](unsigned char byte, unsigned char) { return byte >= 0x80; }, Neighbour::None);
    checkRandomBlocks(plainKernel, vectorKernel);
}

TEST(ScanKernelsTest, ZeroRunStartMask) {
    const Kernel16 plainKernel = [](const unsigned char* b) { return plain::zeroRunStartMask16(b); };
    const Kernel16 vectorKernel = [](const unsigned char* b) { return simd::zeroRunStartMask16(b); };
    checkEveryLane(
        plainKernel, vectorKernel, [](unsigned char byte, unsigned char before) { return byte == 0 && before != 0; },
        Neighbour::Before);
    checkRandomBlocks(plainKernel, vectorKernel);
}

TEST(ScanKernelsTest, ZeroPairMask) {
    const Kernel16 plainKernel = [](const unsigned char* b) { return plain::zeroPairMask16(b); };
    const Kernel16 vectorKernel = [](const unsigned char* b) { return simd::zeroPairMask16(b); };
    checkEveryLane(
        plainKernel, vectorKernel, [](unsigned char byte, unsigned char after) { return byte == 0 && after == 0; },
        Neighbour::After);
    checkRandomBlocks(plainKernel, vectorKernel);
}

// Ranges of top bytes: one value, the low and high halves (the signed boundary), all of them,
// and ones that wrap past 0xFF, which the scanner never asks for but the rule still defines.
TEST(ScanKernelsTest, ByteRangeMask) {
    const struct {
        std::uint8_t first, span;
    } ranges[] = {{0x01, 0x00}, {0x40, 0x00}, {0x01, 0x7E}, {0x7F, 0x01}, {0x80, 0x7F},
                  {0x00, 0xFF}, {0xFF, 0x00}, {0xF0, 0x20}, {0x10, 0xEF}};
    for (const auto& range : ranges) {
        SCOPED_TRACE(::testing::Message() << "first " << int{range.first} << " span " << int{range.span});
        const Kernel16 plainKernel = [range](const unsigned char* b) {
            return plain::byteRangeMask16(b, range.first, range.span);
        };
        const Kernel16 vectorKernel = [range](const unsigned char* b) {
            return simd::byteRangeMask16(b, range.first, range.span);
        };
        // The rule as the scanner's byte-at-a-time tail states it.
        checkEveryLane(
            plainKernel, vectorKernel,
            [range](unsigned char byte, unsigned char) {
                return static_cast<std::uint8_t>(byte - range.first) <= range.span;
            },
            Neighbour::None);
        checkRandomBlocks(plainKernel, vectorKernel);
    }
}

// Three bytes decide a lane: each is tried with all 256 values while the other two match, in
// every lane and next to lanes that match too; then random code-like bytes full of near misses.
TEST(ScanKernelsTest, RipLeaMask) {
    const auto rule = [](const unsigned char* at) {
        return at[0] >= 0x48 && at[0] <= 0x4F && at[1] == 0x8D && (at[2] & 0xC7) == 0x05;
    };
    const auto check = [&](const unsigned char* block, const char* what) {
        const std::uint32_t expected = plain::ripLeaMask16(block);
        ASSERT_EQ(simd::ripLeaMask16(block), expected) << what;
        for (int lane = 0; lane < 16; ++lane) ASSERT_EQ((expected >> lane & 1) != 0, rule(block + lane)) << what;
    };
    const unsigned char lea[] = {0x48, 0x8D, 0x05};
    for (const unsigned char background : {std::uint8_t{0x00}, std::uint8_t{0x8D}, std::uint8_t{0x48}}) {
        for (int lane = 0; lane < 16; ++lane) {
            for (int position = 0; position < 3; ++position) {
                std::vector<unsigned char> block(18, background);
                for (int k = 0; k < 3; ++k) block[static_cast<std::size_t>(lane + k)] = lea[k];
                for (int byte = 0; byte < 256; ++byte) {
                    block[static_cast<std::size_t>(lane + position)] = static_cast<unsigned char>(byte);
                    check(block.data(), "one byte changed");
                }
            }
        }
    }
    std::mt19937 random(8);
    const unsigned char nearMisses[] = {0x48, 0x4C, 0x4F, 0x47, 0x50, 0x8D, 0x8C, 0x05, 0x0D, 0x3D, 0x45, 0x04, 0xC5};
    std::vector<unsigned char> bytes(8192);
    for (unsigned char& byte : bytes)
        byte = random() % 2 ? nearMisses[random() % std::size(nearMisses)] : static_cast<unsigned char>(random());
    for (std::size_t at = 0; at + 18 <= bytes.size(); ++at) check(bytes.data() + at, "random");
}

TEST(ScanKernelsTest, ZeroByteMask64) {
    for (const unsigned char background : {std::uint8_t{0x00}, std::uint8_t{0x41}}) {
        std::vector<unsigned char> block(64, background);
        for (std::size_t lane = 0; lane < 64; ++lane) {
            for (int byte = 0; byte < 256; ++byte) {
                block[lane] = static_cast<unsigned char>(byte);
                const std::uint64_t expected = plain::zeroByteMask64(block.data());
                ASSERT_EQ(simd::zeroByteMask64(block.data()), expected) << "lane " << lane << " byte " << byte;
                ASSERT_EQ((expected >> lane & 1) != 0, byte == 0) << "lane " << lane << " byte " << byte;
            }
            block[lane] = background;
        }
    }
    const std::vector<unsigned char> bytes = randomBytes(4096, 7);
    for (std::size_t at = 0; at + 64 <= bytes.size(); ++at)
        ASSERT_EQ(simd::zeroByteMask64(bytes.data() + at), plain::zeroByteMask64(bytes.data() + at)) << at;
}

// The masks of many blocks at once, from every set this build and processor have: the SSE2
// (or plain) set and the AVX2 one equal the plain one, for every byte value in every lane and in
// the byte before the blocks, over backgrounds of zero, printable and high bytes, and on random
// bytes at every alignment; each bit follows the rules.
TEST(ScanKernelsTest, BlockMasks64) {
    std::vector<BlockMasks64> kernels = {simd::blockMasks64};
    if (avx2::usable()) kernels.push_back(avx2::blockMasks64);
    const auto check = [&](const unsigned char* bytes, std::size_t blocks, bool mixed, const std::string& where) {
        std::vector<std::uint64_t> zeros(blocks), runBytes(blocks), otherZeros(blocks), otherRunBytes(blocks);
        plain::blockMasks64(bytes, blocks, mixed, zeros.data(), runBytes.data());
        for (const BlockMasks64 kernel : kernels) {
            kernel(bytes, blocks, mixed, otherZeros.data(), otherRunBytes.data());
            ASSERT_EQ(otherZeros, zeros) << where;
            ASSERT_EQ(otherRunBytes, runBytes) << where;
        }
        const unsigned char* const before = bytes - 1;
        for (std::size_t k = 0; k < 64 * blocks; ++k) {
            ASSERT_EQ((zeros[k / 64] >> k % 64 & 1) != 0, bytes[k] == 0) << where << " byte " << k;
            ASSERT_EQ((runBytes[k / 64] >> k % 64 & 1) != 0, isAsciiRunByte(before[k], mixed))
                << where << " byte " << k;
        }
    };
    for (const bool mixed : {false, true}) {
        for (const unsigned char background : {std::uint8_t{0x00}, std::uint8_t{0x41}, std::uint8_t{0xC0}}) {
            std::vector<unsigned char> buffer(1 + 128, background);
            const unsigned char* const blocks = buffer.data() + 1;
            for (std::size_t lane = 0; lane <= 128; ++lane) {
                for (int byte = 0; byte < 256; ++byte) {
                    buffer[lane] = static_cast<unsigned char>(byte);
                    check(blocks, 2, mixed, "lane " + std::to_string(lane) + " byte " + std::to_string(byte));
                }
                buffer[lane] = background;
            }
        }
        const std::vector<unsigned char> bytes = randomBytes(4096, 8);
        for (std::size_t at = 1; at < 64; ++at)
            check(bytes.data() + at, (bytes.size() - at) / 64, mixed, "random bytes at " + std::to_string(at));
    }
}

}  // namespace
}  // namespace varnel::scan_kernels
