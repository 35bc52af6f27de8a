#include "format/text_kernels.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "format/comparison_file.hpp"

namespace varnel::text_kernels {
namespace {

#if VARNEL_SSE2
namespace simd = sse2;
#else
namespace simd = plain;  // no vector kernels in this build: the checks against the rules remain
#endif

// Every byte value in every lane of texts of every length up to three blocks, over backgrounds
// without a stop, with and without a zero byte last: the vector search finds what the plain one
// finds, and never a stop right behind the text's end.
TEST(TextKernels, CrOrZeroFindsThePlainSearchsByteInEveryLane) {
    for (const char background : {'a', '\n'}) {
        for (const bool zeroLast : {false, true}) {
            for (std::size_t size = 0; size <= 48; ++size) {
                std::vector<char> text(size + 16, '\r');
                for (std::size_t lane = 0; lane < size; ++lane) {
                    for (int value = 0; value < 256; ++value) {
                        std::fill_n(text.begin(), size, background);
                        if (zeroLast) text[size - 1] = '\0';
                        text[lane] = static_cast<char>(value);
                        const char* const begin = text.data();
                        const char* const expected = plain::crOrZero(begin, begin + size);
                        ASSERT_EQ(simd::crOrZero(begin, begin + size), expected)
                            << "size " << size << " lane " << lane << " byte " << value;
                        ASSERT_EQ(crOrZero(begin, begin + size), expected);
                    }
                }
                if (size == 0) {
                    EXPECT_EQ(simd::crOrZero(text.data(), text.data()), text.data());
                }
            }
        }
    }
}

// Texts of every length up to three blocks, each byte value in every lane, with and without
// quotes escaped: both copies are the text exactly, nothing is written outside them, and every
// twin flags exactly the texts that hold a byte the rule names.
TEST(TextKernels, CopyToBothLinesCopiesExactlyAndFlagsByTheByteRule) {
    constexpr char guard = '#';
    for (const bool escapeQuotes : {false, true}) {
        for (std::size_t size = 0; size <= 48; ++size) {
            std::string text(size, 'x');
            for (std::size_t lane = 0; lane < std::max<std::size_t>(size, 1); ++lane) {
                for (int value = 0; value < 256; value += size == 0 ? 256 : 1) {
                    if (size > 0) text[lane] = static_cast<char>(value);
                    bool expected = false;
                    for (const char c : text) expected |= mayNeedEscaping(static_cast<unsigned char>(c), escapeQuotes);
                    for (const auto copy : {&plain::copyToBothLines, &simd::copyToBothLines, &copyToBothLines}) {
                        std::string out(2 * size + 12, guard);
                        const bool flagged =
                            copy(text.data(), size, out.data() + 4, out.data() + 8 + size, escapeQuotes);
                        ASSERT_EQ(flagged, expected) << "size " << size << " lane " << lane << " byte " << value;
                        ASSERT_EQ(out,
                                  std::string(4, guard) + text + std::string(4, guard) + text + std::string(4, guard))
                            << "size " << size << " lane " << lane << " byte " << value;
                    }
                    if (size > 0) text[lane] = 'x';
                }
            }
        }
    }
}

// The quick pass may flag more than needs escaping, never less: a byte it passes is written as
// it is.
TEST(TextKernels, EveryByteThatEscapingChangesMayNeedEscaping) {
    for (const bool escapeQuotes : {false, true}) {
        for (int value = 0; value < 256; ++value) {
            const std::string byte(1, static_cast<char>(value));
            if (escapeComparisonText(byte, escapeQuotes) != byte) {
                EXPECT_TRUE(mayNeedEscaping(static_cast<unsigned char>(value), escapeQuotes)) << value;
            }
        }
    }
}

// Values at every digit count and its edges, and random ones: the word-at-a-time digits are the
// plain ones.
TEST(TextKernels, WriteDecimalWritesThePlainDigits) {
    std::vector<std::uint64_t> values = {
        0,        1,         9,         10,          99,          100,          12345678,
        99999999, 100000000, 100000001, 4294967295u, 4294967296u, 999999999999, UINT64_MAX};
    for (std::uint64_t power = 1; power <= UINT64_MAX / 10; power *= 10) {
        values.push_back(power);
        values.push_back(power - 1);
        values.push_back(power + 1);
    }
    std::mt19937_64 random(5);
    for (int k = 0; k < 20000; ++k) values.push_back(random() >> (random() % 64));
    for (const std::uint64_t value : values) {
        char expected[28];
        const std::string plainDigits(expected, plain::writeDecimal(expected, value));
        ASSERT_EQ(plainDigits, std::to_string(value));
        char words[28];
        ASSERT_EQ(std::string(words, swar::writeDecimal(words, value)), plainDigits) << value;
        ASSERT_EQ(std::string(words, writeDecimal(words, value)), plainDigits) << value;
    }
}

// Every count of digits, each digit value in every place, with digits and other bytes behind
// them: the word-at-a-time value is the plain one.
TEST(TextKernels, DigitsValue8ReadsOnlyItsDigits) {
    for (const char behind : {'0', '9', ':', '\0'}) {
        for (std::size_t count = 1; count <= 8; ++count) {
            for (std::size_t place = 0; place < count; ++place) {
                for (char digit = '0'; digit <= '9'; ++digit) {
                    std::string digits = std::string("31415926").substr(0, count) + std::string(8, behind);
                    digits[place] = digit;
                    const std::uint64_t expected = plain::digitsValue8(digits.data(), count);
                    ASSERT_EQ(expected, std::stoull(digits.substr(0, count)));
                    ASSERT_EQ(swar::digitsValue8(digits.data(), count), expected) << digits << " " << count;
                    ASSERT_EQ(digitsValue8(digits.data(), count), expected);
                }
            }
        }
    }
}

// Each byte value in every lane of eight, at every distance from the text's end.
TEST(TextKernels, EightAsciiBytesAtSeesEveryLaneAndTheEnd) {
    std::string text(16, 'a');
    for (std::size_t at = 0; at <= text.size(); ++at) {
        for (std::size_t lane = 0; lane < 8; ++lane) {
            for (int value = 0; value < 256; ++value) {
                std::string bytes = text;
                if (at + lane < bytes.size()) bytes[at + lane] = static_cast<char>(value);
                const bool expected = plain::eightAsciiBytesAt(bytes, at);
                ASSERT_EQ(expected, at + 8 <= bytes.size() && (at + lane >= bytes.size() || value < 0x80));
                ASSERT_EQ(swar::eightAsciiBytesAt(bytes, at), expected) << at << " " << lane << " " << value;
                ASSERT_EQ(eightAsciiBytesAt(bytes, at), expected);
            }
        }
    }
}

}  // namespace
}  // namespace varnel::text_kernels
