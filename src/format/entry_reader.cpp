#include "format/entry_reader.hpp"

#include <cstdint>
#include <cstring>

#include "format/comparison_lines.hpp"
#include "format/text_kernels.hpp"

namespace varnel {
namespace {

constexpr std::string_view lineEnd = "\r\n";

// Position of the next CR LF at or after `from`, or npos.
std::size_t findLineEnd(std::string_view text, std::size_t from) {
    return from >= text.size() ? std::string_view::npos : text.find(lineEnd, from);
}

std::size_t leadingDigits(std::string_view text) {
    std::size_t count = 0;
    while (count < text.size() && isAsciiDigit(text[count])) ++count;
    return count;
}

// The entry whose comparison line starts at the line start `start`, if that line is one.
std::optional<FoundEntry> entryAt(std::string_view text, std::size_t start) {
    const std::string_view line = text.substr(start);
    const std::size_t digits = leadingDigits(line);
    if (digits == 0 || digits >= line.size() || line[digits] != ':') return std::nullopt;
    const std::size_t originalStart = start + digits + 1;
    const std::size_t originalEnd = findLineEnd(text, originalStart);
    if (originalEnd == std::string_view::npos) return std::nullopt;  // no translation line follows

    std::size_t translationStart = originalEnd;
    while (text.substr(translationStart, 2) == lineEnd) translationStart += 2;
    std::size_t translationEnd = findLineEnd(text, translationStart);
    if (translationEnd == std::string_view::npos) translationEnd = text.size();

    FoundEntry found;
    ComparisonEntry& entry = found.entry;
    entry.offsetText = text.substr(start, digits);
    entry.originalText = text.substr(originalStart, originalEnd - originalStart);
    entry.originalPrefix = entry.originalText.substr(0, matchPrefixGroups(entry.originalText));
    entry.translationText = text.substr(translationStart, translationEnd - translationStart);
    entry.translationPrefix = entry.translationText.substr(0, matchPrefixGroups(entry.translationText));
    entry.entryText = text.substr(start, translationEnd - start);
    found.end = translationEnd;
    return found;
}

}  // namespace

std::string_view comparisonTextOf(std::string_view fileBytes) {
    // An empty file's bytes may have no address at all, which memchr must not be given.
    if (fileBytes.empty()) return fileBytes;
    const void* zero = std::memchr(fileBytes.data(), 0, fileBytes.size());
    return zero ? fileBytes.substr(0, static_cast<std::size_t>(static_cast<const char*>(zero) - fileBytes.data()))
                : fileBytes;
}

std::optional<FoundEntry> findComparisonEntry(std::string_view text, std::size_t from) {
    if (from > text.size()) return std::nullopt;
    // A line starts at the beginning of the text or right after a CR LF.
    std::size_t start = from;
    if (start != 0 && !(start >= 2 && text.substr(start - 2, 2) == lineEnd)) {
        // From the byte before: `from` may sit between the CR and the LF of a line end.
        const std::size_t next = findLineEnd(text, start - 1);
        if (next == std::string_view::npos) return std::nullopt;
        start = next + 2;
    }
    while (start <= text.size()) {
        if (std::optional<FoundEntry> found = entryAt(text, start)) return found;
        const std::size_t next = findLineEnd(text, start);
        if (next == std::string_view::npos) return std::nullopt;
        start = next + 2;
    }
    return std::nullopt;
}

std::vector<ComparisonEntry> readComparisonEntries(std::string_view text) {
    std::vector<ComparisonEntry> entries;
    for (std::size_t from = 0; std::optional<FoundEntry> found = findComparisonEntry(text, from);) {
        entries.push_back(found->entry);
        from = found->end;
    }
    return entries;
}

std::size_t countComparisonEntries(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t from = 0; std::optional<FoundEntry> found = findComparisonEntry(text, from);) {
        ++count;
        from = found->end;
    }
    return count;
}

namespace {

// The length of the UTF-8 sequence at `at`, or 0 when it is not well-formed.
std::size_t utf8SequenceAt(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[at + k]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;   // overlong
        if (lead == 0xED) high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;   // overlong
        if (lead == 0xF4) high = 0x8F;  // past U+10FFFF
    } else {
        return 0;
    }
    if (text.size() - at < length) return 0;
    if (byte(1) < low || byte(1) > high) return 0;
    for (std::size_t k = 2; k < length; ++k)
        if (byte(k) < 0x80 || byte(k) > 0xBF) return 0;
    return length;
}

// 0 when the text is not UTF-8, 1 when it is plain ASCII, 2 when it is UTF-8 beyond ASCII.
int utf8Kind(std::string_view text) {
    int kind = 1;
    for (std::size_t at = 0; at < text.size();) {
        if (text_kernels::eightAsciiBytesAt(text, at)) {
            at += 8;
            continue;
        }
        const std::size_t length = utf8SequenceAt(text, at);
        if (length == 0) return 0;
        if (length > 1) kind = 2;
        at += length;
    }
    return kind;
}

}  // namespace

bool isValidUtf8(std::string_view text) { return utf8Kind(text) != 0; }

bool looksLikeUtf8Text(std::string_view text) { return utf8Kind(text) == 2; }

namespace {

// Where a walk of the written form stopped.
enum class WalkStop { Untranslated, Translated, LeftForm };

// The form every comparison file this tool writes has: CR LF, offset, ":", text, CR LF, the
// same text, CR LF for each entry, no text empty or holding a CR (a lone LF is an ordinary
// byte to the reader). Walks such bytes an entry at a time, far faster than the general reader,
// and stops at the first translated entry or the first place the bytes leave that form. A zero
// byte, where the readers' text ends, leaves it too: the walk looks at every byte, so bytes it
// answers for hold none, and need no search for one beforehand.
WalkStop walkWrittenForm(std::string_view bytes) {
    const char* const end = bytes.data() + bytes.size();
    const char* entry = bytes.data();
    while (entry != end) {
        if (end - entry < 2 || entry[0] != '\r' || entry[1] != '\n') return WalkStop::LeftForm;
        const char* at = entry + 2;
        const char* const digits = at;
        while (at != end && isAsciiDigit(*at)) ++at;
        if (at == end || at == digits || *at != ':') return WalkStop::LeftForm;
        const char* const original = at + 1;
        const char* const originalEnd = text_kernels::crOrZero(original, end);
        if (originalEnd == end) return WalkStop::LeftForm;
        const auto size = static_cast<std::size_t>(originalEnd - original);
        if (*originalEnd != '\r' || size == 0) return WalkStop::LeftForm;
        if (static_cast<std::size_t>(end - originalEnd) < size + 4) return WalkStop::LeftForm;
        const char* const translation = originalEnd + 2;
        if (originalEnd[1] != '\n' || (translation[0] == '\r' && translation[1] == '\n')) return WalkStop::LeftForm;
        // The entry the general reader finds here: its translation line is the text exactly when
        // the same bytes follow and then CR LF. The text holds no zero byte, so the same bytes
        // hold none either; different ones decide only when the text does not end among them.
        if (std::memcmp(translation, original, size) != 0 || translation[size] != '\r' || translation[size + 1] != '\n')
            return std::memchr(translation, '\0', size + 2) ? WalkStop::LeftForm : WalkStop::Translated;
        entry = translation + size + 2;
    }
    return WalkStop::Untranslated;
}

}  // namespace

bool hasTranslatedEntry(std::string_view text) {
    const WalkStop walked = walkWrittenForm(text);
    if (walked != WalkStop::LeftForm) return walked == WalkStop::Translated;
    for (std::size_t from = 0; std::optional<FoundEntry> found = findComparisonEntry(text, from);) {
        if (found->entry.originalText != found->entry.translationText) return true;
        from = found->end;
    }
    return false;
}

}  // namespace varnel
