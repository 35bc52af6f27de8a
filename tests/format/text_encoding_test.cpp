/*
 * Checks how the bytes of a comparison file become the GBK text that the entry readers work on.
 * The first tests take the building blocks alone: telling UTF-16 by its bytes, then turning it
 * into UTF-8. The later ones run decodeComparisonFile on whole files, where the translation lines
 * decide between UTF-8 and the code page, and end with translations that cannot be converted.
 * Expected texts are spelled as bytes wherever the encoding is the point.
 */
#include "format/text_encoding.hpp"

#include <gtest/gtest.h>

#include <string>

namespace varnel {
namespace {

using namespace std::string_literals;

TEST(TextEncoding, Utf16IsKnownByItsMarkOrItsZeroBytes) {
    const struct {
        // The s suffix keeps the zero bytes, at which a plain literal would end. An octal escape
        // takes at most three digits, so \0001 is a zero byte followed by the digit 1.
        std::string bytes;
        Utf16Form form;
        // The answer when the second argument is true: zero bytes no longer count, so rows without
        // a mark expect None.
        Utf16Form markOnly;
    } cases[] = {
        {"\xFF\xFE\r\0"s, Utf16Form::LittleEndian, Utf16Form::LittleEndian},
        {"\xFE\xFF\0\r"s, Utf16Form::BigEndian, Utf16Form::BigEndian},
        {"\r\0\n\0001\0:\0"s, Utf16Form::LittleEndian, Utf16Form::None},
        {"\0\r\0\n\0001\0:"s, Utf16Form::BigEndian, Utf16Form::None},
        // One character beyond ASCII among the first ones.
        {"\r\0\n\0\x2D\x4E:\0"s, Utf16Form::LittleEndian, Utf16Form::None},
        {"\r\n100:Open\r\n", Utf16Form::None, Utf16Form::None},
        {"\r\n100:a\0b\0"s, Utf16Form::None, Utf16Form::None},
        {"1\0"s, Utf16Form::None, Utf16Form::None},
        {"", Utf16Form::None, Utf16Form::None},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf16FormOf(c.bytes), c.form) << c.bytes.size();
        EXPECT_EQ(utf16FormOf(c.bytes, true), c.markOnly) << c.bytes.size();
    }
}

TEST(TextEncoding, Utf16BecomesUtf8WithPairsJoinedAndLoneSurrogatesReplaced) {
    // The mark does not reach the output. The literal is split because a hex escape would swallow
    // the A as another hex digit.
    EXPECT_EQ(utf16ToUtf8("\xFF\xFE"
                          "A\0\x2D\x4E"s,
                          Utf16Form::LittleEndian),
              "A中");
    EXPECT_EQ(utf16ToUtf8("\0A\x4E\x2D"s, Utf16Form::BigEndian), "A中");
    // The units D83D DE00 join to 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which takes four bytes
    // in UTF-8.
    EXPECT_EQ(utf16ToUtf8("\x3D\xD8\x00\xDE"s, Utf16Form::LittleEndian), "\xF0\x9F\x98\x80");
    // D800 has no low surrogate after it, so it becomes U+FFFD, while the A behind it is still
    // read as its own unit.
    EXPECT_EQ(utf16ToUtf8("\x00\xD8"
                          "A\0"s,
                          Utf16Form::LittleEndian),
              "\xEF\xBF\xBD"
              "A");
    EXPECT_EQ(utf16ToUtf8("A\0B"s, Utf16Form::LittleEndian), "A");  // the odd byte is no unit
}

TEST(TextEncoding, AComparisonFileIsReadAsUtf8OnlyWhenItsTranslationsSaySo) {
    const std::string zhong = "\xD6\xD0";  // 中 in GBK
    const struct {
        const char* what;
        std::string file;
        // 中 is E4 B8 AD in UTF-8, and its third byte finds no partner before the CR, so it is no
        // GBK. The six bytes of 打开 also form three GBK pairs, hence CodePageNotUtf8.
        ComparisonReading reading;
        std::string text;  // what the readers see; empty when it stops
        bool utf16 = false;
    } cases[] = {
        {"the mark: both lines converted", "\xEF\xBB\xBF\r\n5:中\r\n中文\r\n", ComparisonReading::Utf8,
         "\r\n5:" + zhong + "\r\n" + zhong + "\xCE\xC4\r\n"},
        {"UTF-8 that is no GBK", "\r\n5:Open\r\n中\r\n", ComparisonReading::Utf8, "\r\n5:Open\r\n" + zhong + "\r\n"},
        {"an original that is no UTF-8 stays as it stands", "\r\n5:\xB4\xF2\r\n中\r\n", ComparisonReading::Utf8,
         "\r\n5:\xB4\xF2\r\n" + zhong + "\r\n"},
        {"lines outside entries stay", "note \xFF\r\n\r\n5:a\r\n中\r\nstray\r\n", ComparisonReading::Utf8,
         "note \xFF\r\n\r\n5:a\r\n" + zhong + "\r\nstray\r\n"},
        {"GBK as it stands", "\r\n5:Open\r\n" + zhong + "\r\n", ComparisonReading::CodePage,
         "\r\n5:Open\r\n" + zhong + "\r\n"},
        {"ASCII as it stands", "\r\n5:Open\r\nOpen\r\n", ComparisonReading::CodePage, "\r\n5:Open\r\nOpen\r\n"},
        {"reads both ways: taken as GBK", "\r\n5:Open\r\n打开\r\n", ComparisonReading::CodePageNotUtf8,
         "\r\n5:Open\r\n打开\r\n"},
        {"one translation no UTF-8: GBK", "\r\n5:a\r\n中\r\n\r\n6:b\r\n" + zhong + "\r\n", ComparisonReading::CodePage,
         "\r\n5:a\r\n中\r\n\r\n6:b\r\n" + zhong + "\r\n"},
        {"a zero byte ends the text", "\r\n5:a\r\nb\r\n\0\r\n6:b\r\n中\r\n"s, ComparisonReading::CodePage,
         "\r\n5:a\r\nb\r\n"},
        {"UTF-16", "\xFF\xFE\r\0\n\0"s, ComparisonReading::CodePage, "", true},
    };
    for (const auto& c : cases) {
        const DecodedComparisonText decoded = decodeComparisonFile(c.file);
        EXPECT_EQ(decoded.utf16, c.utf16) << c.what;
        EXPECT_FALSE(decoded.unconvertible) << c.what;
        EXPECT_EQ(decoded.reading, c.reading) << c.what;
        // The UTF-16 row stops at the flag, so its empty text is not compared.
        if (!c.utf16) {
            EXPECT_EQ(decoded.text(c.file), c.text) << c.what;
        }
    }
}

TEST(TextEncoding, ATranslationWithoutAGbkFormNamesItsEntry) {
    // Both files carry the mark and a first entry that converts, so the name must come from the
    // second. One holds a valid character that GBK lacks, the other a sequence cut after two of
    // its three bytes.
    for (const std::string& file : {"\xEF\xBB\xBF\r\n5:a\r\nb\r\n\r\n6:c\r\n\xF0\x9F\x98\x80\r\n"s,
                                    "\xEF\xBB\xBF\r\n5:a\r\nb\r\n\r\n6:c\r\n\xE4\xB8\r\n"s}) {
        const DecodedComparisonText decoded = decodeComparisonFile(file);
        EXPECT_TRUE(decoded.unconvertible);
        EXPECT_EQ(decoded.failedOffset, "6");
    }
    std::string out;
    EXPECT_TRUE(appendUtf8AsCodePage936(out, "a中"));
    EXPECT_EQ(out, "a\xD6\xD0");
    EXPECT_FALSE(appendUtf8AsCodePage936(out, "\xC0\x80"));  // an overlong form
}

}  // namespace
}  // namespace varnel
