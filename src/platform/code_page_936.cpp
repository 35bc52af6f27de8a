#include "platform/code_page_936.hpp"

#include "platform/little_endian.hpp"

namespace varnel {

const CodePage936Table& codePage936Table() {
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
        result.append(reinterpret_cast<const char*>(bytes.bytes), bytes.length);
    }
    return result;
}

}  // namespace varnel
