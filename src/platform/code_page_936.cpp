/*
 * Converts between UTF-16LE and code page 936 or UTF-8. Encoding looks each unit up in a table
 * shared by the whole process, while decoding to UTF-8 goes through UTF-16LE first and then joins
 * surrogate pairs.
 */
#include "platform/code_page_936.hpp"

#include "platform/little_endian.hpp"

namespace varnel {
namespace {

void appendUtf8(std::string& utf8, char32_t character) {
    if (character < 0x80) {
        utf8 += static_cast<char>(character);
    } else if (character < 0x800) {
        utf8 += static_cast<char>(0xC0 | (character >> 6));
        utf8 += static_cast<char>(0x80 | (character & 0x3F));
    } else if (character < 0x10000) {
        // U+4E2D, for example, gives E4 B8 AD.
        utf8 += static_cast<char>(0xE0 | (character >> 12));
        utf8 += static_cast<char>(0x80 | ((character >> 6) & 0x3F));
        utf8 += static_cast<char>(0x80 | (character & 0x3F));
    } else {
        utf8 += static_cast<char>(0xF0 | (character >> 18));
        utf8 += static_cast<char>(0x80 | ((character >> 12) & 0x3F));
        utf8 += static_cast<char>(0x80 | ((character >> 6) & 0x3F));
        utf8 += static_cast<char>(0x80 | (character & 0x3F));
    }
}

}  // namespace

const CodePage936Table& codePage936Table() {
    // Initialised once even when several threads call first; if building throws, the next call
    // tries again.
    static const CodePage936Table table = buildCodePage936Table();
    return table;
}

std::string utf16leToCodePage936(std::string_view utf16le) {
    const CodePage936Table& table = codePage936Table();
    std::string result;
    result.reserve(utf16le.size());
    for (std::size_t i = 0; i + 1 < utf16le.size(); i += 2) {
        const auto unit = loadLittleEndian<std::uint16_t>(utf16le.data() + i);
        const CodePage936Bytes& bytes = table[unit];
        // A surrogate pair is looked up as two separate units, so it yields two default
        // characters.
        result.append(reinterpret_cast<const char*>(bytes.bytes), bytes.length);
    }
    return result;
}

std::string codePage936ToUtf8(std::string_view bytes) {
    const std::string units = codePage936ToUtf16le(bytes);
    const std::size_t count = units.size() / 2;
    const auto unitAt = [&](std::size_t k) { return loadLittleEndian<std::uint16_t>(units.data() + 2 * k); };
    std::string utf8;
    // Three bytes per unit are always enough, since a surrogate pair takes four bytes for its two
    // units.
    utf8.reserve(count * 3);
    for (std::size_t k = 0; k < count; ++k) {
        const std::uint16_t unit = unitAt(k);
        if (unit >= 0xD800 && unit <= 0xDBFF && k + 1 < count && unitAt(k + 1) >= 0xDC00 && unitAt(k + 1) <= 0xDFFF) {
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600. The extra step of k keeps
            // the low half from being read again as a lone surrogate.
            appendUtf8(utf8, 0x10000 + ((char32_t{unit} - 0xD800) << 10) + (char32_t{unitAt(k + 1)} - 0xDC00));
            ++k;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            appendUtf8(utf8, 0xFFFD);
        } else {
            appendUtf8(utf8, unit);
        }
    }
    return utf8;
}

}  // namespace varnel
