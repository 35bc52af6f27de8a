// The comparison-file entry reader on arbitrary text.
//
// Invariants: counting, reading all and finding one by one agree; every field is a view into
// the text where the reader's own rules put it; entries come left to right without overlap; a
// search from any position finds the first entry of the full walk that starts at or after it,
// or one that starts inside the gap before it; the file's text ends at its first zero byte;
// whether an entry has a translation of its own is answered as the full walk answers it, also
// when the file is read in pieces. Decoded for its encoding, a text read as it stands is the
// file's text, and one converted from UTF-8 holds as many entries, at the same offsets, free of
// zero bytes, the converted text itself being no UTF-8 to convert again.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "format/entry_reader.hpp"
#include "format/text_encoding.hpp"
#include "fuzz_support.hpp"

namespace {

using namespace varnel;
using fuzz::liesInside;

bool isDigits(std::string_view text) {
    for (const char c : text)
        if (c < '0' || c > '9') return false;
    return !text.empty();
}

// Where a view starts in the text.
std::size_t positionOf(std::string_view part, std::string_view text) {
    return static_cast<std::size_t>(part.data() - text.data());
}

void checkEntry(const ComparisonEntry& entry, std::string_view text) {
    for (const std::string_view part : {entry.offsetText, entry.originalText, entry.originalPrefix,
                                        entry.translationText, entry.translationPrefix, entry.entryText})
        FUZZ_CHECK(liesInside(part, text));
    FUZZ_CHECK(isDigits(entry.offsetText));
    FUZZ_CHECK(entry.entryText.data() == entry.offsetText.data());
    const std::size_t colon = positionOf(entry.offsetText, text) + entry.offsetText.size();
    FUZZ_CHECK(text[colon] == ':');
    FUZZ_CHECK(positionOf(entry.originalText, text) == colon + 1);
    // A comparison line starts a line and is followed by a CR LF.
    const std::size_t start = positionOf(entry.entryText, text);
    FUZZ_CHECK(start == 0 || (start >= 2 && text.substr(start - 2, 2) == "\r\n"));
    const std::size_t originalEnd = positionOf(entry.originalText, text) + entry.originalText.size();
    FUZZ_CHECK(text.substr(originalEnd, 2) == "\r\n");
    FUZZ_CHECK(entry.originalText.find("\r\n") == std::string_view::npos);
    FUZZ_CHECK(entry.translationText.find("\r\n") == std::string_view::npos);
    // Between the two lines only line breaks; the translation does not open with another one.
    const std::size_t translationStart = positionOf(entry.translationText, text);
    FUZZ_CHECK(translationStart >= originalEnd + 2);
    for (std::size_t k = originalEnd; k < translationStart; k += 2) FUZZ_CHECK(text.substr(k, 2) == "\r\n");
    FUZZ_CHECK(text.substr(translationStart, 2) != "\r\n");
    const std::size_t end = translationStart + entry.translationText.size();
    FUZZ_CHECK(end == text.size() || text.substr(end, 2) == "\r\n");
    FUZZ_CHECK(positionOf(entry.entryText, text) + entry.entryText.size() == end);
    FUZZ_CHECK(entry.originalText.substr(0, entry.originalPrefix.size()) == entry.originalPrefix);
    FUZZ_CHECK(entry.translationText.substr(0, entry.translationPrefix.size()) == entry.translationPrefix);
}

bool generalReaderFindsTranslation(std::string_view text) {
    for (const ComparisonEntry& entry : readComparisonEntries(text))
        if (entry.originalText != entry.translationText) return true;
    return false;
}

// Entries in the written form, each from a shape byte (offset length, text length, a change to the
// translation) and then the text's bytes: texts of all lengths, long ones, and CR, LF, colons and
// digits in them where the input puts them.
std::string writtenEntriesFrom(std::string_view bytes) {
    fuzz::InputReader input(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    std::string written;
    for (std::string_view shape = input.bytes(1); !shape.empty(); shape = input.bytes(1)) {
        const auto choice = static_cast<std::uint8_t>(shape[0]);
        const std::string offset(1 + choice % 16, '3');
        const std::size_t size = input.byte() % 80 * (choice & 0x10 ? 4 : 1);
        const std::string original(input.bytes(size));
        std::string translation = original;
        switch (choice >> 5) {
            case 0: translation += 'x'; break;
            case 1: translation += "\r"; break;
            case 2:
                if (!translation.empty()) translation.pop_back();
                break;
            default: break;
        }
        written += "\r\n" + offset + ":" + original + "\r\n" + translation + "\r\n";
    }
    return written;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::InputReader input(data, size);
    const std::uint16_t probe = input.uint16();
    const std::string_view file = input.rest();

    const std::string_view text = comparisonTextOf(file);
    FUZZ_CHECK(text.data() == file.data() || text.empty());
    FUZZ_CHECK(text.size() == file.size() || file[text.size()] == '\0');
    FUZZ_CHECK(text.find('\0') == std::string_view::npos);

    // The reader takes any text, zero bytes included.
    const std::vector<ComparisonEntry> entries = readComparisonEntries(file);
    FUZZ_CHECK(countComparisonEntries(file) == entries.size());
    std::size_t from = 0;
    std::size_t previousEnd = 0;
    for (const ComparisonEntry& entry : entries) {
        checkEntry(entry, file);
        const std::optional<FoundEntry> found = findComparisonEntry(file, from);
        FUZZ_CHECK(found.has_value());
        FUZZ_CHECK(found->entry.entryText.data() == entry.entryText.data());
        FUZZ_CHECK(found->entry.entryText.size() == entry.entryText.size());
        FUZZ_CHECK(positionOf(entry.entryText, file) >= previousEnd);
        previousEnd = found->end;
        from = found->end;
    }
    FUZZ_CHECK(!findComparisonEntry(file, from).has_value());

    // The quick walk of the written form answers as the general reader, on the text and on one
    // made of written entries from the same bytes, which random bytes seldom form.
    FUZZ_CHECK(hasTranslatedEntry(text) == generalReaderFindsTranslation(text));
    const std::string written = writtenEntriesFrom(file);
    FUZZ_CHECK(hasTranslatedEntry(written) == generalReaderFindsTranslation(written));

    const DecodedComparisonText decoded = decodeComparisonFile(file);
    if (!decoded.utf16 && !decoded.unconvertible) {
        const std::string_view seen = decoded.text(file);
        if (decoded.reading != ComparisonReading::Utf8) {
            FUZZ_CHECK(seen.data() == text.data() && seen.size() == text.size());
        } else {
            FUZZ_CHECK(seen.find('\0') == std::string_view::npos);
            const std::string_view plain =
                text.starts_with(utf8ByteOrderMark) ? text.substr(utf8ByteOrderMark.size()) : text;
            const std::vector<ComparisonEntry> before = readComparisonEntries(plain);
            const std::vector<ComparisonEntry> after = readComparisonEntries(seen);
            FUZZ_CHECK(before.size() == after.size());
            for (std::size_t k = 0; k < before.size() && k < after.size(); ++k)
                FUZZ_CHECK(before[k].offsetText == after[k].offsetText);
        }
    }
    if (decoded.unconvertible) FUZZ_CHECK(isDigits(decoded.failedOffset));

    // A search from anywhere: an entry starting at or after that point, never past the first one
    // of the full walk that does.
    const std::size_t at = file.empty() ? 0 : probe % (file.size() + 1);
    const std::optional<FoundEntry> found = findComparisonEntry(file, at);
    const ComparisonEntry* firstAfter = nullptr;
    for (const ComparisonEntry& entry : entries) {
        if (positionOf(entry.entryText, file) >= at) {
            firstAfter = &entry;
            break;
        }
    }
    if (found) {
        checkEntry(found->entry, file);
        FUZZ_CHECK(positionOf(found->entry.entryText, file) >= at);
        if (firstAfter) FUZZ_CHECK(found->entry.entryText.data() <= firstAfter->entryText.data());
    } else {
        FUZZ_CHECK(firstAfter == nullptr);
    }
    return 0;
}
