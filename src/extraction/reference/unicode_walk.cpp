#include "extraction/reference/unicode_walk.hpp"

#include "extraction/qualification.hpp"

namespace varnel::reference {

std::string convertUnicodeCandidatePlainly(std::string_view candidate, std::uint64_t& start,
                                           const ExtractionOptions& options) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(candidate[i]); };
    std::size_t n = candidate.size();
    std::size_t p = 0;
    std::size_t run = 0;
    std::string text;
    while (p < n) {
        if (p == n - 1) {
            if (options.textScope == TextScope::EnglishOnly || byte(p) != 0) return {};
            n -= 1;
            break;
        }
        std::string unit;
        if (isAsciiUnit(byte(p), byte(p + 1)))
            unit = std::string(1, candidate[p]);
        else if (options.textScope == TextScope::Mixed)
            unit = unitToDoubleByte(static_cast<std::uint16_t>(byte(p) | byte(p + 1) << 8), options.multiByteClass);
        if (unit.empty()) {
            text.clear();
            run = 0;
            p += 1;
        } else {
            text += unit;
            run += 2;
            p += 2;
        }
    }
    if (run == 0) return {};
    start += n - run;
    return text;
}

void walkUnicodeAll(std::string_view file, const ExtractionOptions& options, EntryBuffer& entries,
                    std::vector<std::uint64_t>* candidateEnds) {
    const std::size_t length = file.size();
    std::size_t pos = 0;
    while (length > 0) {
        while (pos < length - 1 && file[pos] == 0) ++pos;
        std::size_t start = pos;
        if (options.textScope == TextScope::EnglishOnly) {
            // An English candidate starts at the unit before a zero byte that stands alone.
            const std::size_t zero = file.find('\0', pos);
            if (zero == std::string_view::npos || zero == length - 1) break;
            if (file[zero + 1] == 0) {
                pos = zero;
                continue;
            }
            start = zero - 1;
            pos = zero;
        }
        const std::size_t pair = file.find(std::string_view("\0\0", 2), pos);
        if (pair == std::string_view::npos) break;
        pos = pair;
        if (candidateEnds) candidateEnds->push_back(pair);
        const std::size_t count = pair - start + (pair + 2 < length && file[pair + 2] == 0 ? 1 : 0);
        std::uint64_t offset = start;
        const std::string text = convertUnicodeCandidatePlainly(file.substr(start, count), offset, options);
        if (!text.empty()) emitComparisonEntry(entries, offset, text, options);
    }
}

}  // namespace varnel::reference
