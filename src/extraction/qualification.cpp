/*
 * Turns raw candidates into text for the comparison file, or into an empty string when they do not
 * qualify. Single-byte candidates keep their bytes and UTF-16LE ones are converted to code page
 * 936; in both, one unacceptable character rejects the whole candidate. The qualified text then
 * passes the acceptance tests, and only after that is it escaped and formatted as an entry.
 */
#include "extraction/qualification.hpp"

#include <algorithm>

#include "platform/code_page_936.hpp"

namespace varnel {

std::string qualifyAnsiString(std::string_view candidate, const ExtractionOptions& options) {
    if (candidate.empty()) return {};
    const auto* bytes = reinterpret_cast<const unsigned char*>(candidate.data());
    const std::size_t size = candidate.size();
    if (options.textScope == TextScope::EnglishOnly) {
        if (!std::all_of(bytes, bytes + size, isPrintableAscii)) return {};
        return std::string(candidate);
    }
    std::string result(candidate);
    for (std::size_t i = 0; i < size; ++i) {
        if (isPrintableAscii(bytes[i])) continue;
        // The trail byte is consumed with its lead, so it is never judged as a character of its
        // own. A lead byte at the very end has no trail and rejects the candidate.
        if (bytes[i] > 0x80 && i + 1 < size && isDoubleByteChar(bytes[i], bytes[i + 1], options.multiByteClass)) {
            ++i;
            if (bytes[i] == 0x5C) result[i] = protectedTrailByte;
            continue;
        }
        return {};
    }
    return result;
}

bool unitToDoubleByte(std::uint16_t unit, EncodingClass cls, char pair[2]) {
    const CodePage936Bytes& converted = codePage936Table()[unit];
    // Units that convert to a single byte fail here, so callers handle ASCII first. The pair is
    // written only on success.
    if (converted.length != 2 || !isDoubleByteChar(converted.bytes[0], converted.bytes[1], cls)) return false;
    pair[0] = static_cast<char>(converted.bytes[0]);
    pair[1] = converted.bytes[1] == 0x5C ? protectedTrailByte : static_cast<char>(converted.bytes[1]);
    return true;
}

std::string unitToDoubleByte(std::uint16_t unit, EncodingClass cls) {
    char pair[2];
    return unitToDoubleByte(unit, cls, pair) ? std::string(pair, 2) : std::string();
}

std::string qualifyUnicodeString(std::string_view candidate, const ExtractionOptions& options) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(candidate.data());
    // Halving drops an odd last byte.
    const std::size_t units = candidate.size() / 2;
    std::string result;
    result.reserve(candidate.size());
    for (std::size_t i = 0; i < units; ++i) {
        const unsigned char low = bytes[2 * i];
        const unsigned char high = bytes[2 * i + 1];
        if (isAsciiUnit(low, high)) {
            result.push_back(static_cast<char>(low));
            continue;
        }
        char pair[2];
        // The low byte comes first: 0x2D 0x4E is unit 0x4E2D, which converts to the pair 0xD6
        // 0xD0.
        if (options.textScope == TextScope::EnglishOnly ||
            !unitToDoubleByte(static_cast<std::uint16_t>(low | high << 8), options.multiByteClass, pair))
            return {};
        result.append(pair, 2);
    }
    return result;
}

bool isAllPrintableAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return isPrintableAscii(static_cast<unsigned char>(c)); });
}

bool isGarbageString(std::string_view text) {
    // Setting bit 0x20 folds upper case onto lower case, so one range test covers both.
    const auto isLetter = [](unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; };
    bool previousIsLetter = false;
    bool hasLetterPair = false;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // One such byte settles the answer, whatever letters came before. Without one, "a1b2" is
        // garbage and "12ab" is not; an empty text counts as garbage.
        if (byte > 0x80) return false;
        const bool letter = isLetter(byte);
        if (letter && previousIsLetter) hasLetterPair = true;
        previousIsLetter = letter;
    }
    return !hasLetterPair;
}

std::string makeComparisonEntry(std::string_view offsetText, std::string_view qualified,
                                const ExtractionOptions& options) {
    if (!acceptsQualifiedText(qualified, options)) return {};
    return formatComparisonEntry(offsetText, escapeComparisonText(qualified, options.escapeQuotes));
}

}  // namespace varnel
