// The code page 936 table against ICU's converter, which only the POSIX build has.
#include <gtest/gtest.h>
#include <unicode/ucnv.h>

#include <string>

#include "platform/code_page_936.hpp"

namespace varnel {
namespace {

// The table is made by one conversion of all units; each entry must be what converting that
// unit alone gives (surrogates aside, which have no character of their own).
TEST(CodePage936Table, HoldsWhatConvertingEachUnitAloneGives) {
    UErrorCode status = U_ZERO_ERROR;
    UConverter* converter = ucnv_open("windows-936-2000", &status);
    ASSERT_TRUE(U_SUCCESS(status));
    ucnv_setSubstChars(converter, "?", 1, &status);
    ucnv_setFallback(converter, true);
    const CodePage936Table& table = codePage936Table();
    for (std::uint32_t unit = 0; unit < 65536; ++unit) {
        if (unit >= 0xD800 && unit <= 0xDFFF) continue;
        const UChar source = static_cast<UChar>(unit);
        char target[8];
        status = U_ZERO_ERROR;
        ucnv_resetFromUnicode(converter);
        const int32_t length = ucnv_fromUChars(converter, target, sizeof target, &source, 1, &status);
        // Units that give no byte at all (the ignorable ones) get the default character too.
        const bool oneOrTwoBytes = U_SUCCESS(status) && length >= 1 && length <= 2;
        const std::string expected = oneOrTwoBytes ? std::string(target, static_cast<std::size_t>(length)) : "?";
        const CodePage936Bytes& converted = table[unit];
        ASSERT_EQ(std::string(reinterpret_cast<const char*>(converted.bytes), converted.length), expected)
            << std::hex << unit;
    }
    ucnv_close(converter);
}

// ASCII texts skip the converter: what they give must be what ICU gives them.
TEST(CodePage936ToUtf16, AsciiTextsGiveWhatTheConverterGives) {
    std::string ascii;
    for (int byte = 1; byte < 0x80; ++byte) ascii.push_back(static_cast<char>(byte));
    for (const char* name : {"windows-936-2000", "windows-950-2000"}) {
        UErrorCode status = U_ZERO_ERROR;
        UConverter* converter = ucnv_open(name, &status);
        ASSERT_TRUE(U_SUCCESS(status));
        std::u16string units(ascii.size(), u'\0');
        const int32_t length = ucnv_toUChars(converter, units.data(), static_cast<int32_t>(units.size()), ascii.data(),
                                             static_cast<int32_t>(ascii.size()), &status);
        ucnv_close(converter);
        ASSERT_TRUE(U_SUCCESS(status));
        std::string expected;
        for (int32_t k = 0; k < length; ++k) {
            expected.push_back(static_cast<char>(units[static_cast<std::size_t>(k)] & 0xFF));
            expected.push_back(static_cast<char>(units[static_cast<std::size_t>(k)] >> 8));
        }
        const std::string ours =
            std::string(name) == "windows-936-2000" ? codePage936ToUtf16le(ascii) : codePage950ToUtf16le(ascii);
        EXPECT_EQ(ours, expected) << name;
    }
}

}  // namespace
}  // namespace varnel
