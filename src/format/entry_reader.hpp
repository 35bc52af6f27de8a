#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace varnel {

// One original/translation pair of a comparison file; every field is a view into the text read.
struct ComparisonEntry {
    std::string_view offsetText;         // the digits before the comparison line's first colon
    std::string_view originalText;       // the rest of the comparison line, still escaped
    std::string_view originalPrefix;     // the "digits:" groups that open originalText
    std::string_view translationText;    // the next non-empty line, still escaped
    std::string_view translationPrefix;  // the "digits:" groups that open translationText
    std::string_view entryText;          // comparison line, the line breaks, translation line
};

// The comparison file's bytes as the readers see them: up to the first zero byte.
std::string_view comparisonTextOf(std::string_view fileBytes);

// The first entry that starts at or after `from`, and the position to search on from. Lines end
// at CR LF only: a lone CR or LF is an ordinary character. A comparison line is a line that
// opens with digits and a colon and is followed by at least one CR LF; the translation is the
// line after that run of CR LF pairs (empty when the text ends there).
struct FoundEntry {
    ComparisonEntry entry;
    std::size_t end;
};
std::optional<FoundEntry> findComparisonEntry(std::string_view text, std::size_t from);

// Every entry of the text, left to right, without overlap.
std::vector<ComparisonEntry> readComparisonEntries(std::string_view text);

// How many entries readComparisonEntries would find, without keeping them.
std::size_t countComparisonEntries(std::string_view text);

// Whether the text is well-formed UTF-8 (no overlong forms, surrogates or code points past
// U+10FFFF). Plain ASCII is.
bool isValidUtf8(std::string_view text);
// Well-formed UTF-8 with at least one character beyond ASCII: a text that an editor saved in
// UTF-8 where code page 936 bytes belong.
bool looksLikeUtf8Text(std::string_view text);

// Whether the first entry whose translation line differs from its comparison line exists: the
// file holds someone's translations. Stops at that entry.
bool hasTranslatedEntry(std::string_view text);

}  // namespace varnel
