/*
 * Checks how text from a comparison file becomes the bytes that a write-back puts into the
 * program. A table fixes single cases of backslash runs and GBK trail bytes, a round trip escapes
 * raw text and decodes it again, and the last test covers the finished form for each write mode.
 */
#include "writeback/write_forms.hpp"

#include <gtest/gtest.h>

#include <string>

#include "format/comparison_file.hpp"
#include "support/temp_dir.hpp"

namespace varnel {
namespace {

using namespace std::string_literals;
using varnel::testing::bytes;

// The name becomes part of the test's name, so it must be unique and hold only letters and digits.
struct DecodeCase {
    const char* name;
    std::string escaped;
    std::string decoded;
};

class DecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTest, ReversesTheEscapes) { EXPECT_EQ(decodeComparisonText(GetParam().escaped), GetParam().decoded); }

// Backslashes pair up, each pair giving one. An odd one left over forms an escape with a following
// t, r, n or quote and otherwise stays: three before t give a backslash and a tab, three before x
// give two backslashes and the x.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeTest,
    ::testing::Values(DecodeCase{"NoBackslash", "plain text", "plain text"}, DecodeCase{"Tab", "a\\tb", "a\tb"},
                      DecodeCase{"EscapedBackslashBeforeT", "a\\\\tb", "a\\tb"},
                      DecodeCase{"BackslashThenTab", "a\\\\\\tb", "a\\\tb"},
                      DecodeCase{"CrLfAndQuote", "\\r\\n\\\"", "\r\n\""},
                      DecodeCase{"OddRunBeforeAnotherLetterKeepsIt", "a\\xb", "a\\xb"},
                      DecodeCase{"ThreeBeforeAnotherLetter", "a\\\\\\xb", "a\\\\xb"},
                      DecodeCase{"TrailingBackslash", "a\\", "a\\"}, DecodeCase{"RawQuote", "say \"hi\"", "say \"hi\""},
                      // 0x95 0x5C is one GBK character: its trail byte is no escape, whatever follows it.
                      DecodeCase{"TrailByteBeforeT", bytes({0x95, 0x5C, 't'}), bytes({0x95, 0x5C, 't'})},
                      DecodeCase{"TrailByteBesideEscapedBackslash", bytes({0x95, 0x5C, 0x5C, 0x5C, 'n'}),
                                 bytes({0x95, 0x5C, 0x5C, 'n'})},
                      DecodeCase{"TrailByteBeforeNewlineEscape", bytes({0x95, 0x5C, 0x5C, 'n'}),
                                 bytes({0x95, 0x5C, '\n'})},
                      DecodeCase{"LoneLeadByteAtTheEnd", bytes({'a', 0x95}), bytes({'a', 0x95})},
                      DecodeCase{"ControlByteKept", "a\x08\\\\"s, "a\x08\\"s}),
    [](const ::testing::TestParamInfo<DecodeCase>& test) { return std::string(test.param.name); });

// What qualification hands to the escaping: the trail byte 0x5C of a GBK pair held as 0x08.
std::string protectTrailBytes(std::string raw) {
    // Stopping one short of the end leaves a lone lead byte alone and also covers empty text.
    for (std::size_t i = 0; i + 1 < raw.size(); ++i) {
        // Where char is signed, 0x95 would be negative and never fall into the lead byte range.
        const auto byte = static_cast<unsigned char>(raw[i]);
        if (byte >= 0x81 && byte <= 0xFE) {
            if (raw[i + 1] == '\\') raw[i + 1] = protectedTrailByte;
            // Steps over the trail byte, which can lie in the lead range itself: after D6, the D0
            // must not start another pair.
            ++i;
        }
    }
    return raw;
}

TEST(DecodeComparisonText, UndoesEscapingOfWhatTheExtractionWrites) {
    const std::string samples[] = {
        "A\\\t\r\nB",
        bytes({0x95, 0x5C, '\\', 't', 0xD6, 0xD0}),
        "\\\\server\\share \"quoted\" \\n",
        bytes({0xB1, 0x5C, 0xB1, 0x5C, '\\'}),
        "12:30 \\\\\\",
    };
    // The decoder takes a quote with or without its backslash, so both settings must lead back to
    // the same bytes.
    for (const std::string& raw : samples)
        for (const bool escapeQuotes : {false, true})
            EXPECT_EQ(decodeComparisonText(escapeComparisonText(protectTrailBytes(raw), escapeQuotes)), raw);
}

TEST(WriteForms, AsciiIsTheDecodedBytesUnicodeIsUtf16WithTerminator) {
    EXPECT_EQ(writeForm("a\\tb", WriteMode::Ascii), "a\tb");
    EXPECT_EQ(writeForm("a\\tb", WriteMode::Unicode), bytes({'a', 0, '\t', 0, 'b', 0, 0, 0}));
    // 中 is D6 D0 in code page 936 and U+4E2D.
    EXPECT_EQ(writeForm(bytes({'A', 0xD6, 0xD0}), WriteMode::Unicode), bytes({'A', 0, 0x2D, 0x4E, 0, 0}));
    // Empty text still gets its two-byte terminator.
    EXPECT_EQ(writeForm("", WriteMode::Unicode), bytes({0, 0}));
    EXPECT_EQ(toUnicodeBytes(""), bytes({0, 0}));
}

}  // namespace
}  // namespace varnel
