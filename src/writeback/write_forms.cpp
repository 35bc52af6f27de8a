#include "writeback/write_forms.hpp"

#include <cstring>

#include "format/byte_classes.hpp"
#include "platform/code_page_936.hpp"

namespace varnel {
namespace {

constexpr bool isLeadByte(unsigned char byte) { return byte >= 0x81 && byte <= 0xFE; }
constexpr bool isTrailByte(unsigned char byte) { return byte >= 0x40 && byte <= 0xFE; }

// 0 means "no escape", which works because none of the escapes stands for a zero byte.
char escapedCharacter(char letter) {
    switch (letter) {
        case 't': return '\t';
        case 'r': return '\r';
        case 'n': return '\n';
        case '"': return '"';
        default: return 0;
    }
}

}  // namespace

std::string decodeComparisonText(std::string_view text) {
    if (std::memchr(text.data(), '\\', text.size()) == nullptr) return std::string(text);
    std::string decoded;
    decoded.reserve(text.size());
    const std::size_t size = text.size();
    for (std::size_t i = 0; i < size;) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == '\\') {
            std::size_t run = 1;
            while (i + run < size && text[i + run] == '\\') ++run;
            // Only an odd run leaves a backslash over for the letter: three backslashes and a "t"
            // give one backslash and a TAB.
            const char escaped = (run % 2 == 1 && i + run < size) ? escapedCharacter(text[i + run]) : 0;
            if (escaped != 0) {
                // The run's last backslash belongs to the escape; the pairs before it halve.
                decoded.append((run - 1) / 2, '\\');
                decoded.push_back(escaped);
                i += run + 1;
            } else {
                // An even run halves; an odd one before another character keeps its unpaired
                // backslash, so three before "x" give two. The character after the run is left for
                // the next round.
                decoded.append(run / 2 + run % 2, '\\');
                i += run;
            }
        } else if (!isPrintableAscii(byte) && isLeadByte(byte) && i + 1 < size &&
                   isTrailByte(static_cast<unsigned char>(text[i + 1]))) {
            // A double-byte character: its trail byte may be 0x5C and is no escape.
            decoded.append(text.substr(i, 2));
            i += 2;
        } else {
            // A lead byte without a valid trail byte lands here alone, so a backslash can only be
            // skipped as part of a whole character.
            decoded.push_back(static_cast<char>(byte));
            ++i;
        }
    }
    return decoded;
}

std::string toUnicodeBytes(std::string_view text) {
    std::string units = ansiToUtf16le(text);
    units.append(2, '\0');
    return units;
}

std::string writeForm(std::string_view escapedText, WriteMode mode) {
    std::string decoded = decodeComparisonText(escapedText);
    if (mode == WriteMode::Ascii) return decoded;
    // Without a zero byte `zero` is npos and the whole text is kept. ASCII mode has returned by
    // now, with zero bytes kept and no terminator added.
    const std::size_t zero = decoded.find('\0');
    return toUnicodeBytes(std::string_view(decoded).substr(0, zero));
}

}  // namespace varnel
