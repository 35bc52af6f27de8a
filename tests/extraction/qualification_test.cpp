/*
 * Checks how candidate strings become entries of a comparison file. A raw ANSI or UTF-16 candidate
 * is first qualified, which yields either the whole text or an empty string for rejection, with a
 * trail byte 0x5C held as 0x08. The entry maker then applies the length, garbage and pure English
 * rules, escapes the text and turns 0x08 back into 0x5C. The options that steer both steps come
 * from two small helpers, and the last test covers how such settings are derived from check boxes.
 */
#include "extraction/qualification.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace varnel {
namespace {

using testing::bytes;

// Sets the length alone and leaves the scope at its default, which the tests below expect to
// behave as English only.
ExtractionOptions englishOptions(int minLength = 2) {
    ExtractionOptions options;
    options.minLength = minLength;
    return options;
}

// Pure English rejection stays at its default here, so "Hello" still qualifies under these
// options; tests that want it rejected set the flag themselves.
ExtractionOptions mixedOptions(EncodingClass cls, int minLength = 2) {
    ExtractionOptions options;
    options.textScope = TextScope::Mixed;
    options.multiByteClass = cls;
    options.minLength = minLength;
    return options;
}

TEST(IsDoubleByteChar, ClassTables) {
    struct Case {
        EncodingClass cls;
        // Kept as int so that a failure prints hex numbers instead of raw characters; the call
        // casts them to bytes.
        int lead, trail;
        bool expected;
    };
    // The pairs sit on the edges of each class. For Gb2312Extended, lead 0xD7 takes trail 0xF9 but
    // not 0xFA, and lead 0xA6 passes while 0xA4 and 0xA8 do not. For Gbk, lead 0x81 passes and
    // 0x80 does not, and trail 0x7F is refused. Big5 has a gap in its trails: 0x7E passes, while
    // 0x7F, 0x80 and 0xA0 fail. PureEnglish refuses even a pair that is valid elsewhere.
    const Case cases[] = {
        {EncodingClass::Gb2312Extended, 0xA1, 0xA1, true},
        {EncodingClass::Gb2312Extended, 0xF7, 0xFE, true},
        {EncodingClass::Gb2312Extended, 0xA6, 0xA1, true},
        {EncodingClass::Gb2312Extended, 0xD7, 0xF9, true},
        {EncodingClass::Gb2312Extended, 0xD7, 0xFA, false},
        {EncodingClass::Gb2312Extended, 0xA4, 0xA1, false},
        {EncodingClass::Gb2312Extended, 0xA8, 0xA1, false},
        {EncodingClass::Gb2312Extended, 0xF8, 0xA1, false},
        {EncodingClass::Gb2312Extended, 0xB0, 0xA0, false},
        {EncodingClass::Gbk, 0x81, 0x40, true},
        {EncodingClass::Gbk, 0x81, 0x7F, false},
        {EncodingClass::Gbk, 0x80, 0x40, false},
        {EncodingClass::Gbk, 0xFE, 0xFE, true},
        {EncodingClass::Gbk, 0x95, 0x5C, true},
        {EncodingClass::Gbk, 0xFF, 0x40, false},
        {EncodingClass::Big5, 0xA0, 0x40, true},
        {EncodingClass::Big5, 0xA4, 0x7E, true},
        {EncodingClass::Big5, 0xFE, 0xFE, true},
        {EncodingClass::Big5, 0xA4, 0x7F, false},
        {EncodingClass::Big5, 0xA4, 0x80, false},
        {EncodingClass::Big5, 0xA4, 0xA0, false},
        {EncodingClass::Big5, 0x9F, 0x40, false},
        {EncodingClass::PureEnglish, 0xB0, 0xA1, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isDoubleByteChar(static_cast<unsigned char>(c.lead), static_cast<unsigned char>(c.trail), c.cls),
                  c.expected)
            << int(c.cls) << " " << std::hex << c.lead << " " << c.trail;
}

TEST(QualifyAnsiString, ScopesAndProtectedTrailBytes) {
    struct Case {
        ExtractionOptions options;
        std::string candidate;
        std::string expected;  // empty: rejected
    };
    // One bad byte rejects the whole candidate: "Hi" followed by 0x80 gives nothing in English
    // scope, not "Hi". In 0x95 0x5C 0x5C the first 0x5C is the trail byte of a pair and becomes
    // 0x08, while the second is a real backslash and stays.
    const Case cases[] = {
        {englishOptions(), "OK", "OK"},
        {englishOptions(), "a\tb\r\n", "a\tb\r\n"},
        {englishOptions(), bytes({0x48, 0x69, 0x80}), ""},
        {englishOptions(), bytes({0xB0, 0xA1}), ""},
        {englishOptions(), "", ""},
        {mixedOptions(EncodingClass::Gbk), bytes({0xB0, 0xA1}), bytes({0xB0, 0xA1})},
        {mixedOptions(EncodingClass::Gbk), bytes({0x80, 0x40}), ""},
        {mixedOptions(EncodingClass::Gbk), bytes({0x81, 0x7F}), ""},
        {mixedOptions(EncodingClass::Gbk), bytes({0x81, 0x40}), bytes({0x81, 0x40})},
        {mixedOptions(EncodingClass::Gbk), bytes({0x41, 0xB0}), ""},  // lead byte last
        {mixedOptions(EncodingClass::Gbk), bytes({0x95, 0x5C, 0x5C}), bytes({0x95, 0x08, 0x5C})},
        {mixedOptions(EncodingClass::Gbk), "Hello", "Hello"},  // pure English passes here
        {mixedOptions(EncodingClass::Gb2312Extended), bytes({0xA4, 0xA1}), ""},
        {mixedOptions(EncodingClass::Big5), bytes({0xA4, 0x40, 0x41}), bytes({0xA4, 0x40, 0x41})},
    };
    for (const Case& c : cases) EXPECT_EQ(qualifyAnsiString(c.candidate, c.options), c.expected);
}

TEST(QualifyUnicodeString, ConvertsThroughCodePage936) {
    const ExtractionOptions english = englishOptions();
    const ExtractionOptions gbk = mixedOptions(EncodingClass::Gbk);
    const ExtractionOptions gb2312 = mixedOptions(EncodingClass::Gb2312Extended);
    // Units are little-endian, so 0x41 0x00 is "A" and 0x2D 0x4E is U+4E2D, which code page 936
    // writes as 0xD6 0xD0.
    EXPECT_EQ(qualifyUnicodeString(bytes({0x41, 0x00, 0x42, 0x00}), english), "AB");
    // The "A" is not kept on its own: a single unit outside the scope rejects the string.
    EXPECT_EQ(qualifyUnicodeString(bytes({0x41, 0x00, 0x2D, 0x4E}), english), "");
    EXPECT_EQ(qualifyUnicodeString(bytes({0x41, 0x00, 0x2D, 0x4E}), gbk), bytes({0x41, 0xD6, 0xD0}));
    EXPECT_EQ(qualifyUnicodeString(bytes({0x41, 0x00, 0x2D, 0x4E}), gb2312), bytes({0x41, 0xD6, 0xD0}));
    EXPECT_EQ(qualifyUnicodeString(bytes({0x01, 0x0E}), gbk), "") << "Thai is unmappable";
    EXPECT_EQ(qualifyUnicodeString(bytes({0x3D, 0xD8, 0x00, 0xDE}), gbk), "") << "surrogate pair";
    EXPECT_EQ(qualifyUnicodeString(bytes({0xAC, 0x20}), gbk), "") << "the euro sign converts to one byte";
    EXPECT_EQ(qualifyUnicodeString("", gbk), "");
    // A character whose trail byte is 0x5C comes out protected.
    std::string protectedPair;
    // Searches upwards from U+4E00 and stops at the first unit whose second byte came out as 0x08,
    // so no particular character is fixed in the test.
    for (std::uint32_t unit = 0x4E00; unit < 0x9FA5 && protectedPair.empty(); ++unit) {
        const std::string pair = unitToDoubleByte(static_cast<std::uint16_t>(unit), EncodingClass::Gbk);
        // The size is tested first because an empty result has no second byte to read.
        if (pair.size() == 2 && pair[1] == 0x08) protectedPair = pair;
    }
    EXPECT_EQ(protectedPair.size(), 2u) << "some CJK unit has the trail byte 0x5C";
}

TEST(IsGarbageString, DigitsSymbolsAndLoneLetters) {
    // Letters in the garbage samples stand alone, as in "a1b2", while each text sample has at
    // least two side by side. An empty string counts as garbage.
    for (const char* garbage : {"1.2.3", "%d", "x=1", "a1b2", ""}) EXPECT_TRUE(isGarbageString(garbage)) << garbage;
    for (const char* text : {"OK", "3 files", "File"}) EXPECT_FALSE(isGarbageString(text)) << text;
    // A digit and one double-byte character contain no ASCII letter, yet the pair is enough to
    // make this text.
    EXPECT_FALSE(isGarbageString(bytes({0x31, 0xB0, 0xA1})));
}

TEST(MakeComparisonEntry, AcceptanceRules) {
    ExtractionOptions english = englishOptions(2);
    EXPECT_EQ(makeComparisonEntry("1", "A", english), "");
    // An entry holds the offset line and then the same text again, which stands as the translation
    // until someone changes it.
    EXPECT_EQ(makeComparisonEntry("1", "OK", english), "\r\n1:OK\r\nOK\r\n");
    // The literal is one backslash. Written out it would be two characters and reach the minimum
    // of 2, but the length is taken before escaping.
    EXPECT_EQ(makeComparisonEntry("1", "\\", english), "") << "escapes do not count towards the length";
    EXPECT_EQ(makeComparisonEntry("7", "a\tb", english), "\r\n7:a\\tb\r\na\\tb\r\n");

    // A minimum of 1 keeps the length rule out of play, so the rejections below come from the
    // garbage filter.
    ExtractionOptions garbage = englishOptions(1);
    garbage.filterGarbage = true;
    for (const char* text : {"1.2.3", "%d", "a1b2"}) EXPECT_EQ(makeComparisonEntry("0", text, garbage), "") << text;
    EXPECT_NE(makeComparisonEntry("0", "OK", garbage), "");
    EXPECT_NE(makeComparisonEntry("0", "3 files", garbage), "");

    ExtractionOptions noEnglish = mixedOptions(EncodingClass::Gbk, 2);
    noEnglish.rejectPureEnglish = true;
    noEnglish.filterGarbage = true;  // not applied while pure English is rejected
    EXPECT_EQ(makeComparisonEntry("0", "Hello", noEnglish), "");
    // A single double-byte character keeps the whole string, its English part included, where
    // "Hello" alone was rejected.
    EXPECT_EQ(makeComparisonEntry("0", "Hello" + bytes({0xD6, 0xD0}), noEnglish),
              "\r\n0:Hello" + bytes({0xD6, 0xD0}) + "\r\nHello" + bytes({0xD6, 0xD0}) + "\r\n");
    EXPECT_NE(makeComparisonEntry("0", bytes({0x31, 0xB0, 0xA1}), noEnglish), "");

    ExtractionOptions gbk = mixedOptions(EncodingClass::Gbk, 2);
    // One double-byte character meets the minimum of 2, since it occupies two bytes.
    EXPECT_EQ(makeComparisonEntry("5", bytes({0xB0, 0xA1}), gbk),
              "\r\n5:" + bytes({0xB0, 0xA1}) + "\r\n" + bytes({0xB0, 0xA1}) + "\r\n");
    // Both steps in sequence: 0x95 0x5C 0x5C qualifies as 0x95 0x08 0x5C. Escaping then doubles
    // the real backslash and restores 0x08 to a single 0x5C, giving 0x95 0x5C 0x5C 0x5C. The 0x08
    // is what tells the trail byte from a backslash in between.
    EXPECT_EQ(makeComparisonEntry("5", qualifyAnsiString(bytes({0x95, 0x5C, 0x5C}), gbk), gbk),
              "\r\n5:" + bytes({0x95, 0x5C, 0x5C, 0x5C}) + "\r\n" + bytes({0x95, 0x5C, 0x5C, 0x5C}) + "\r\n");
}

TEST(DeriveEncodingSettings, FollowsTheCheckBoxes) {
    struct Case {
        EncodingBoxes boxes;
        TextScope scope;
        EncodingClass cls;
        bool rejectPureEnglish;
        int minLength;
    };
    // The first box keeps pure English strings, so rejection is on in the rows where it is clear.
    // The others select Gb2312Extended, Gbk and Big5 in that order, and checking one of them moves
    // the scope to Mixed.
    const Case cases[] = {
        {{true, false, false, false}, TextScope::EnglishOnly, EncodingClass::PureEnglish, false, 3},
        {{true, false, true, false}, TextScope::Mixed, EncodingClass::Gbk, false, 5},
        {{false, false, true, false}, TextScope::Mixed, EncodingClass::Gbk, true, 5},
        {{false, true, false, false}, TextScope::Mixed, EncodingClass::Gb2312Extended, true, 5},
        {{true, false, false, true}, TextScope::Mixed, EncodingClass::Big5, false, 5},
    };
    for (const Case& c : cases) {
        // The two minimum lengths differ so that the result shows which was chosen: 3 for English
        // only, 5 once a multi-byte class is selected.
        const EncodingSettings settings = deriveEncodingSettings(c.boxes, 3, 5);
        EXPECT_EQ(settings.textScope, c.scope);
        EXPECT_EQ(settings.multiByteClass, c.cls);
        EXPECT_EQ(settings.rejectPureEnglish, c.rejectPureEnglish);
        EXPECT_EQ(settings.minLength, c.minLength);
    }
}

}  // namespace
}  // namespace varnel
