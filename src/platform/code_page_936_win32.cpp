// Windows converts code page 936 itself; its best-fit mappings are the ones the table must hold.
#include <windows.h>

#include "platform/code_page_936.hpp"
#include "platform/little_endian.hpp"

namespace varnel {

namespace {
constexpr UINT codePage936 = 936;
}  // namespace

// Converts each of the 65536 units by a call of its own, which is why callers should use the
// shared table instead of building another.
CodePage936Table buildCodePage936Table() {
    CodePage936Table table{};
    for (std::uint32_t unit = 0; unit < 65536; ++unit) {
        CodePage936Bytes& entry = table[unit];
        // Set before converting, so that a surrogate, a failed call or a result of an unexpected
        // length leaves a valid one-byte entry.
        entry = {1, {'?', 0}};
        // A lone surrogate has no character: the default character, as elsewhere.
        if (unit >= 0xD800 && unit <= 0xDFFF) continue;
        const auto wide = static_cast<wchar_t>(unit);
        char bytes[4] = {};
        // No flags: Windows' best-fit mappings apply.
        const int length = WideCharToMultiByte(codePage936, 0, &wide, 1, bytes, sizeof bytes, nullptr, nullptr);
        if (length == 1 || length == 2) {
            entry.length = static_cast<std::uint8_t>(length);
            entry.bytes[0] = static_cast<std::uint8_t>(bytes[0]);
            entry.bytes[1] = static_cast<std::uint8_t>(length == 2 ? bytes[1] : 0);
        }
    }
    return table;
}

namespace {

std::string toUtf16le(UINT codePage, std::string_view bytes) {
    if (bytes.empty()) return {};
    const int count = MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    if (count <= 0) return {};
    std::wstring units(static_cast<std::size_t>(count), L'\0');
    if (MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), units.data(), count) != count)
        return {};
    std::string result;
    result.reserve(units.size() * 2);
    for (const wchar_t unit : units) appendLittleEndian(result, static_cast<std::uint16_t>(unit));
    return result;
}

}  // namespace

std::string codePage936ToUtf16le(std::string_view bytes) { return toUtf16le(codePage936, bytes); }

std::string codePage950ToUtf16le(std::string_view bytes) { return toUtf16le(950, bytes); }

// CP_ACP follows the system's setting, so the same bytes can give different text on another
// machine.
std::string ansiToUtf16le(std::string_view bytes) { return toUtf16le(CP_ACP, bytes); }

}  // namespace varnel
