// ICU stands in for the system's code page 936 conversion.
#include <unicode/ucnv.h>

#include <memory>
#include <stdexcept>

#include "platform/code_page_936.hpp"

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

}  // namespace

CodePage936Table buildCodePage936Table() {
    Converter converter = openConverter();
    UErrorCode status = U_ZERO_ERROR;
    // WideCharToMultiByte's default character for this code page.
    ucnv_setSubstChars(converter.get(), "?", 1, &status);
    ucnv_setFallback(converter.get(), true);  // Windows' best-fit mappings

    // Skipping an unmappable unit costs less than writing its substitute; it gets the default
    // character below like every unit that gives no byte.
    ucnv_setFromUCallBack(converter.get(), UCNV_FROM_U_CALLBACK_SKIP, nullptr, nullptr, nullptr, &status);

    // Every unit converts on its own whatever stands next to it, so the units go through the
    // converter a run at a time (a call per unit costs far more), and the offsets tell which
    // unit each byte comes from. The runs are small: fresh memory is slow to touch. A lone
    // surrogate has no character and stays out.
    CodePage936Table table{};
    constexpr std::uint32_t runLength = 1024;
    UChar units[runLength];
    char bytes[4 * runLength];
    int32_t offsets[4 * runLength];
    for (std::uint32_t first = 0; first < 65536; first += runLength) {
        if (first >= 0xD800 && first <= 0xDFFF) continue;  // the surrogates fill whole runs
        for (std::uint32_t k = 0; k < runLength; ++k) units[k] = static_cast<UChar>(first + k);
        char* target = bytes;
        const UChar* source = units;
        status = U_ZERO_ERROR;
        ucnv_resetFromUnicode(converter.get());
        ucnv_fromUnicode(converter.get(), &target, bytes + sizeof bytes, &source, units + runLength, offsets, true,
                         &status);
        if (U_FAILURE(status) || source != units + runLength) continue;
        for (std::ptrdiff_t i = 0; i < target - bytes; ++i) {
            if (offsets[i] < 0) continue;
            CodePage936Bytes& entry = table[first + static_cast<std::uint32_t>(offsets[i])];
            if (entry.length < 3) {
                if (entry.length < 2) entry.bytes[entry.length] = static_cast<std::uint8_t>(bytes[i]);
                ++entry.length;
            }
        }
    }
    for (CodePage936Bytes& entry : table) {
        if (entry.length < 1 || entry.length > 2) entry = {1, {'?', 0}};
    }
    return table;
}

std::string codePage936ToUtf16le(std::string_view bytes) {
    if (bytes.empty()) return {};
    Converter converter = openConverter();
    UErrorCode status = U_ZERO_ERROR;
    std::u16string units(bytes.size() + 1, u'\0');
    const int32_t length = ucnv_toUChars(converter.get(), units.data(), static_cast<int32_t>(units.size()),
                                         bytes.data(), static_cast<int32_t>(bytes.size()), &status);
    if (U_FAILURE(status)) return {};
    const auto unitCount = static_cast<std::size_t>(length);
    std::string result;
    result.reserve(unitCount * 2);
    for (std::size_t i = 0; i < unitCount; ++i) {
        result.push_back(static_cast<char>(units[i] & 0xFF));
        result.push_back(static_cast<char>(units[i] >> 8));
    }
    return result;
}

std::string ansiToUtf16le(std::string_view bytes) { return codePage936ToUtf16le(bytes); }

}  // namespace varnel
