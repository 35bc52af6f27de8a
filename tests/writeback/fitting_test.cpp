#include "writeback/fitting.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/temp_dir.hpp"
#include "writeback/whole_sentence.hpp"

namespace varnel {
namespace {

using varnel::testing::bytes;

// Puts a zero byte after each character and adds the two-byte terminator, so "ab" gives the 6
// bytes a 0 b 0 0 0. The terminator therefore counts in the form's length.
std::string utf16(std::string_view ascii) {
    std::string units;
    for (const char c : ascii) units += {c, '\0'};
    return units + std::string(2, '\0');
}

std::string wholeImage(const ProgramImage& image) { return image.bytesAt(0, image.size()); }

// The offset is where originalForm starts, not where a length marker in front of it does. In an
// Overlong case expected equals file, since a refused translation must leave every byte as it was.
struct FitCase {
    const char* name;
    FitOptions options;
    std::string file;
    std::uint64_t offset;
    std::string originalForm, translationForm;
    FitOutcome outcome;
    std::string expected;  // the file afterwards
};

class FitTest : public ::testing::TestWithParam<FitCase> {};

TEST_P(FitTest, PlacesTheTranslationWithoutChangingTheLength) {
    const FitCase& c = GetParam();
    ProgramImage image(c.file);
    // A case whose offset or original form is wrong stops here, before a fit at the wrong place is
    // judged.
    ASSERT_TRUE(verifyOriginalAt(image, c.offset, c.originalForm));
    EXPECT_EQ(fitTranslation(image, c.offset, c.originalForm, c.translationForm, c.options), c.outcome);
    EXPECT_EQ(wholeImage(image), c.expected);
}

// After the mode, the flags ask in this order for borrowing zero bytes behind the original,
// padding with spaces instead of zeros, and updating a length marker in front.
constexpr FitOptions ascii{WriteMode::Ascii, true, false, false};
constexpr FitOptions asciiNoBorrow{WriteMode::Ascii, false, false, false};
constexpr FitOptions asciiSpaces{WriteMode::Ascii, true, true, false};
constexpr FitOptions delphi{WriteMode::Ascii, true, false, true};
constexpr FitOptions delphiSpaces{WriteMode::Ascii, true, true, true};
constexpr FitOptions unicode{WriteMode::Unicode, true, false, false};
constexpr FitOptions unicodeSpaces{WriteMode::Unicode, true, true, false};
constexpr FitOptions vb{WriteMode::Unicode, true, false, true};

// ASCII borrowing must leave one zero to end the string: "ab" to "WXYZ" takes 2 more bytes, so 3
// zeros must follow. Unicode forms bring their terminator, so "ab" (6 bytes) to "wxyz" (10) needs
// exactly 4. The delphi marker is 0xFF and a 4-byte count of characters, low byte first, right
// before the string: 5 becomes 3 for "abc", but only if it held the original's length and the
// padding is zeros. The vb marker counts bytes without the terminator: 6 becomes 10 for "vwxyz".
INSTANTIATE_TEST_SUITE_P(
    Cases, FitTest,
    ::testing::Values(
        FitCase{"AsciiBorrowsZeroBytes", ascii, bytes({'a', 'b', 0, 0, 0}), 0, "ab", "WXYZ", FitOutcome::Written,
                bytes({'W', 'X', 'Y', 'Z', 0})},
        FitCase{"AsciiKeepsTheEndingZero", ascii, bytes({'a', 'b', 0, 0, 'A'}), 0, "ab", "WXYZ", FitOutcome::Overlong,
                bytes({'a', 'b', 0, 0, 'A'})},
        FitCase{"AsciiBorrowStaysInsideTheFile", ascii, bytes({'a', 'b', 0, 0}), 0, "ab", "WXYZ", FitOutcome::Overlong,
                bytes({'a', 'b', 0, 0})},
        FitCase{"AsciiNoBorrowing", asciiNoBorrow, bytes({'a', 'b', 0, 0, 0}), 0, "ab", "WXYZ", FitOutcome::Overlong,
                bytes({'a', 'b', 0, 0, 0})},
        FitCase{"AsciiPadsWithZeros", ascii, "xabcdefy", 1, "abcdef", "ABC", FitOutcome::Written,
                bytes({'x', 'A', 'B', 'C', 0, 0, 0, 'y'})},
        FitCase{"AsciiPadsWithSpaces", asciiSpaces, "xabcdefy", 1, "abcdef", "ABC", FitOutcome::Written, "xABC   y"},
        FitCase{"AsciiEqualLength", ascii, "xabcy", 1, "abc", "XYZ", FitOutcome::Written, "xXYZy"},
        FitCase{"UnicodeBorrowsZeroBytes", unicode, utf16("ab") + std::string(4, '\0'), 0, utf16("ab"), utf16("wxyz"),
                FitOutcome::Written, utf16("wxyz")},
        FitCase{"UnicodeNeedsEveryBorrowedByte", unicode, utf16("ab") + bytes({0, 0, 0, 'Q'}), 0, utf16("ab"),
                utf16("wxyz"), FitOutcome::Overlong, utf16("ab") + bytes({0, 0, 0, 'Q'})},
        FitCase{"UnicodePadsBeforeTheTerminator", unicodeSpaces, utf16("abc") + "Z", 0, utf16("abc"), utf16("ab"),
                FitOutcome::Written, bytes({'a', 0, 'b', 0, ' ', 0, 0, 0, 'Z'})},
        FitCase{"UnicodePadsWithZeros", unicode, utf16("abc"), 0, utf16("abc"), utf16("a"), FitOutcome::Written,
                bytes({'a', 0, 0, 0, 0, 0, 0, 0})},
        FitCase{"DelphiMarkerFollowsTheLength", delphi, bytes({0xFF, 5, 0, 0, 0, 'h', 'e', 'l', 'l', 'o', 0}), 5,
                "hello", "abc", FitOutcome::Written, bytes({0xFF, 3, 0, 0, 0, 'a', 'b', 'c', 0, 0, 0})},
        FitCase{"DelphiMarkerAfterBorrowing", delphi, bytes({0xFF, 2, 0, 0, 0, 'a', 'b', 0, 0, 0}), 5, "ab", "abcd",
                FitOutcome::Written, bytes({0xFF, 4, 0, 0, 0, 'a', 'b', 'c', 'd', 0})},
        FitCase{"DelphiMarkerNeedsTheFF", delphi, bytes({0xFE, 5, 0, 0, 0, 'h', 'e', 'l', 'l', 'o'}), 5, "hello", "abc",
                FitOutcome::Written, bytes({0xFE, 5, 0, 0, 0, 'a', 'b', 'c', 0, 0})},
        FitCase{"DelphiMarkerNeedsTheLength", delphi, bytes({0xFF, 4, 0, 0, 0, 'h', 'e', 'l', 'l', 'o'}), 5, "hello",
                "abc", FitOutcome::Written, bytes({0xFF, 4, 0, 0, 0, 'a', 'b', 'c', 0, 0})},
        FitCase{"DelphiMarkerNeedsFiveBytesInFront", delphi, bytes({5, 0, 0, 0, 'h', 'e', 'l', 'l', 'o'}), 4, "hello",
                "abc", FitOutcome::Written, bytes({5, 0, 0, 0, 'a', 'b', 'c', 0, 0})},
        FitCase{"DelphiMarkerLeftAloneWithSpaces", delphiSpaces, bytes({0xFF, 5, 0, 0, 0, 'h', 'e', 'l', 'l', 'o'}), 5,
                "hello", "abc", FitOutcome::Written, bytes({0xFF, 5, 0, 0, 0, 'a', 'b', 'c', ' ', ' '})},
        FitCase{"MarkerLeftAloneWhenNotAsked", ascii, bytes({0xFF, 5, 0, 0, 0, 'h', 'e', 'l', 'l', 'o'}), 5, "hello",
                "abc", FitOutcome::Written, bytes({0xFF, 5, 0, 0, 0, 'a', 'b', 'c', 0, 0})},
        FitCase{"VbMarkerAfterBorrowing", vb, bytes({6, 0, 0, 0}) + utf16("abc") + std::string(4, '\0'), 4,
                utf16("abc"), utf16("vwxyz"), FitOutcome::Written, bytes({10, 0, 0, 0}) + utf16("vwxyz")},
        FitCase{"VbMarkerWhenShorter", vb, bytes({6, 0, 0, 0}) + utf16("abc"), 4, utf16("abc"), utf16("a"),
                FitOutcome::Written, bytes({2, 0, 0, 0, 'a', 0, 0, 0, 0, 0, 0, 0})}),
    [](const ::testing::TestParamInfo<FitCase>& test) { return std::string(test.param.name); });

TEST(RoomAt, IsTheLongestTranslationTheFittingTakes) {
    const struct {
        const char* name;
        FitOptions options;
        std::string file;
        std::uint64_t originalSize, enough, room;
    } cases[] = {
        {"AsciiKeepsOneZeroToEndTheText", ascii, bytes({'a', 'b', 0, 0, 0, 'Q'}), 2, 100, 4},
        {"AsciiWithoutAZeroAfter", ascii, "abQ", 2, 100, 2},
        {"AsciiAtTheEndOfTheFile", ascii, bytes({'a', 'b', 0, 0}), 2, 100, 3},
        {"NoBorrowing", asciiNoBorrow, bytes({'a', 'b', 0, 0, 0}), 2, 100, 2},
        {"UnicodeTakesEveryZero", unicode, utf16("ab") + bytes({0, 0, 0, 'Q'}), 6, 100, 9},
        {"CountsOnlyUntilEnough", ascii, "ab" + std::string(50, '\0'), 2, 10, 10},
        {"NothingToCountForAShorterOne", ascii, bytes({'a', 'b', 0, 0}), 2, 1, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramImage image(c.file);
        EXPECT_EQ(roomAt(image, 0, c.originalSize, c.options, c.enough), c.room);
        // The room is exactly what fits: one byte more is over-long.
        if (c.room < c.enough) {
            const std::string original = c.file.substr(0, c.originalSize);
            ProgramImage fits(c.file), over(c.file);
            const std::string longest(c.room, 'T');
            EXPECT_EQ(fitTranslation(fits, 0, original, longest, c.options), FitOutcome::Written);
            EXPECT_EQ(fitTranslation(over, 0, original, longest + "T", c.options), FitOutcome::Overlong);
        }
    }
}

TEST(VerifyOriginalAt, ComparesTheFormAtItsPlace) {
    const std::string file = bytes({'x', 'a', 'b', 'Q', 'a', 0, 'b', 0, 0, 0});
    ProgramImage image(file);
    EXPECT_TRUE(verifyOriginalAt(image, 1, "ab"));  // nothing after an ASCII string is tested
    EXPECT_FALSE(verifyOriginalAt(image, 0, "ab"));
    EXPECT_TRUE(verifyOriginalAt(image, 4, utf16("ab")));
    EXPECT_FALSE(verifyOriginalAt(image, 4, utf16("abc")));  // runs past the end
    const std::string unterminated = bytes({'a', 0, 'b', 0, 'c', 0});
    // The letters match, but 'c' stands where the terminator belongs: a longer string that merely
    // begins with "ab" must not pass for it.
    EXPECT_FALSE(verifyOriginalAt(ProgramImage(unterminated), 0, utf16("ab")));
    EXPECT_TRUE(verifyOriginalAt(image, 1000, ""));  // an empty ASCII form is always in place
}

TEST(ReplaceWholeSentence, ChangesTheLengthAndMovesTheShift) {
    std::string file(300, '.');
    file.replace(100, 5, "hello");
    ProgramImage image(file);
    // The last argument is the shift gathered so far and the result is the new one: 8 bytes in
    // place of 5 give 0 + 3.
    std::int64_t shift = replaceWholeSentence(image, 100, "hello", "good bye", 0);
    EXPECT_EQ(shift, 3);
    EXPECT_EQ(image.size(), 303u);
    EXPECT_EQ(image.bytesAt(98, 12), "..good bye..");
    // The caller adds the shift to the position itself: what was at 200 is now at 203. One byte in
    // place of 3 then takes the shift from 3 to 1.
    shift = replaceWholeSentence(image, static_cast<std::uint64_t>(200 + shift), "...", "-", shift);
    EXPECT_EQ(shift, 1);
    EXPECT_EQ(image.bytesAt(201, 4), "..-.");

    // UniCode: the terminators are part of the forms and move with the text.
    const std::string wide = bytes({'Z'}) + utf16("ab") + "Z";
    ProgramImage unicodeImage(wide);
    EXPECT_EQ(replaceWholeSentence(unicodeImage, 1, utf16("ab"), utf16("wxyz"), 0), 4);
    EXPECT_EQ(wholeImage(unicodeImage), "Z" + utf16("wxyz") + "Z");

    // An empty original inserts; past the end there is nothing to replace.
    EXPECT_EQ(replaceWholeSentence(unicodeImage, 1, "", "++", 4), 6);
    EXPECT_EQ(unicodeImage.bytesAt(0, 3), "Z++");
    EXPECT_EQ(replaceWholeSentence(unicodeImage, 999, "", "++", 6), 6);
}

}  // namespace
}  // namespace varnel
