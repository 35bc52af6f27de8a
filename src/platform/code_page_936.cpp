#include "platform/code_page_936.hpp"

#include <unicode/ucnv.h>

#include <memory>
#include <stdexcept>

namespace varnel {
namespace {

constexpr const char* converterName = "windows-936-2000";

struct ConverterCloser {
    void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

Converter openConverter() {
    UErrorCode status = U_ZERO_ERROR;
    Converter converter(ucnv_open(converterName, &status));
    if (U_FAILURE(status)) throw std::runtime_error("ICU converter windows-936-2000 is missing");
    return converter;
}

CodePage936Table buildTable() {
    Converter converter = openConverter();
    UErrorCode status = U_ZERO_ERROR;
    // WideCharToMultiByte's default character for this code page.
    ucnv_setSubstChars(converter.get(), "?", 1, &status);
    ucnv_setFallback(converter.get(), true);  // Windows' best-fit mappings

    CodePage936Table table{};
    for (std::uint32_t unit = 0; unit < 65536; ++unit) {
        CodePage936Bytes& entry = table[unit];
        if (unit >= 0xD800 && unit <= 0xDFFF) {  // a lone surrogate has no character
            entry = {1, {'?', 0}};
            continue;
        }
        const UChar source = static_cast<UChar>(unit);
        char target[8];
        status = U_ZERO_ERROR;
        ucnv_resetFromUnicode(converter.get());
        const int32_t length = ucnv_fromUChars(converter.get(), target, sizeof target, &source, 1, &status);
        if (U_FAILURE(status) || length < 1 || length > 2) {
            entry = {1, {'?', 0}};
            continue;
        }
        entry.length = static_cast<std::uint8_t>(length);
        entry.bytes[0] = static_cast<std::uint8_t>(target[0]);
        entry.bytes[1] = length == 2 ? static_cast<std::uint8_t>(target[1]) : 0;
    }
    return table;
}

}  // namespace

const CodePage936Table& codePage936Table() {
    static const CodePage936Table table = buildTable();
    return table;
}

std::string utf16leToCodePage936(std::string_view utf16le) {
    const CodePage936Table& table = codePage936Table();
    std::string result;
    result.reserve(utf16le.size());
    for (std::size_t i = 0; i + 1 < utf16le.size(); i += 2) {
        const auto unit = static_cast<std::uint16_t>(static_cast<std::uint8_t>(utf16le[i]) |
                                                     static_cast<std::uint8_t>(utf16le[i + 1]) << 8);
        const CodePage936Bytes& bytes = table[unit];
        result.append(reinterpret_cast<const char*>(bytes.bytes), bytes.length);
    }
    return result;
}

std::string codePage936ToUtf16le(std::string_view bytes) {
    if (bytes.empty()) return {};
    Converter converter = openConverter();
    UErrorCode status = U_ZERO_ERROR;
    std::u16string units(bytes.size() + 1, u'\0');
    const int32_t length = ucnv_toUChars(converter.get(), units.data(), static_cast<int32_t>(units.size()),
                                         bytes.data(), static_cast<int32_t>(bytes.size()), &status);
    if (U_FAILURE(status)) return {};
    std::string result;
    result.reserve(static_cast<std::size_t>(length) * 2);
    for (int32_t i = 0; i < length; ++i) {
        result.push_back(static_cast<char>(units[i] & 0xFF));
        result.push_back(static_cast<char>(units[i] >> 8));
    }
    return result;
}

}  // namespace varnel
