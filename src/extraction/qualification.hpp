#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "extraction/extraction_options.hpp"
#include "format/byte_classes.hpp"
#include "format/comparison_file.hpp"

namespace varnel {

// Whether (lead, trail) is a double-byte character of the class; PureEnglish admits none.
constexpr bool isDoubleByteChar(unsigned char lead, unsigned char trail, EncodingClass cls) {
    switch (cls) {
        case EncodingClass::Gb2312Extended:
            if (trail == 0x7F) return false;
            if (lead == 0xD7 && trail >= 0xFA && trail <= 0xFE) return false;
            if (trail < 0xA1 || trail > 0xFE) return false;
            return (lead >= 0xA1 && lead <= 0xA3) || lead == 0xA6 || (lead >= 0xB0 && lead <= 0xF7);
        case EncodingClass::Gbk: return trail != 0x7F && lead >= 0x81 && lead <= 0xFE && trail >= 0x40 && trail <= 0xFE;
        case EncodingClass::Big5:
            return lead >= 0xA0 && lead <= 0xFE &&
                   ((trail >= 0x40 && trail <= 0x7E) || (trail >= 0xA1 && trail <= 0xFE));
        case EncodingClass::PureEnglish: return false;
    }
    return false;
}

// A copy of the candidate with protected trail bytes, or empty when it does not qualify.
std::string qualifyAnsiString(std::string_view candidate, const ExtractionOptions& options);

// The unit's high byte is 0 and its low byte printable ASCII.
constexpr bool isAsciiUnit(unsigned char low, unsigned char high) { return high == 0 && isPrintableAscii(low); }

// The code page 936 pair of one UTF-16 unit when it is a double-byte character of the class,
// its 0x5C trail byte protected; false when the unit converts to one byte, to nothing, or to a
// pair the class does not admit.
bool unitToDoubleByte(std::uint16_t unit, EncodingClass cls, char pair[2]);
std::string unitToDoubleByte(std::uint16_t unit, EncodingClass cls);

// The UTF-16LE candidate (whole units) in code page 936 with protected trail bytes, or empty
// when any unit does not qualify.
std::string qualifyUnicodeString(std::string_view candidate, const ExtractionOptions& options);

bool isAllPrintableAscii(std::string_view text);
// Only digits, symbols and lone letters: no byte above 0x80 and no two adjacent letters.
bool isGarbageString(std::string_view text);

// The acceptance of a qualified candidate: pure English (when rejected), garbage (when
// filtered) and the minimum length, counted before escaping.
// Inline: the scanners call it for every candidate that has a text.
inline bool acceptsQualifiedText(std::string_view qualified, const ExtractionOptions& options) {
    if (qualified.empty()) return false;
    if (options.rejectPureEnglish) {
        if (isAllPrintableAscii(qualified)) return false;
    } else if (options.filterGarbage && isGarbageString(qualified)) {
        return false;
    }
    return qualified.size() >= static_cast<std::size_t>(std::max(options.minLength, 0));
}

// The comparison-file entry of a qualified candidate, or empty when it is rejected.
std::string makeComparisonEntry(std::string_view offsetText, std::string_view qualified,
                                const ExtractionOptions& options);

// The scanners' path: accepts and appends the entry straight into the buffer of the writer (a
// ComparisonWriter or an EntryBuffer).
template <typename Entries>
void emitComparisonEntry(Entries& entries, std::uint64_t offset, std::string_view qualified,
                         const ExtractionOptions& options) {
    if (acceptsQualifiedText(qualified, options)) entries.appendEntry(offset, qualified, options.escapeQuotes);
}

}  // namespace varnel
