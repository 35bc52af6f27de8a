#pragma once

#include <compare>
#include <cstddef>
#include <optional>
#include <string_view>

namespace varnel {

// The line grammar both ini conversions read: comparison lines of a comparison file and entry
// lines of an ini file. Lines end at LF; a CR right before the LF belongs to the break.

// The text up to its first zero byte: what the readers take of a file's bytes.
std::string_view textBeforeZeroByte(std::string_view bytes);

// Walks the lines of a text in order. An empty text has no line; text after the last LF, if
// any, is the last line.
class LfLineReader {
public:
    explicit LfLineReader(std::string_view text) : text_(text) {}

    // The next line without its break; false when there is none left.
    bool next(std::string_view& line);

private:
    std::string_view text_;
    std::size_t position_ = 0;
};

// A decimal number as its digits, compared by value at any length: "0100" equals "100".
class DecimalKey {
public:
    explicit DecimalKey(std::string_view digits);
    std::strong_ordering operator<=>(const DecimalKey& other) const;
    bool operator==(const DecimalKey& other) const { return significant_ == other.significant_; }

private:
    std::string_view significant_;  // without leading zeros
};

// "digits:text". `prefixed` when the text itself begins with digits and a colon ("N:M:text"):
// such a line's translation line looks like a comparison line too.
struct ComparisonLine {
    std::string_view line;    // the whole line
    std::string_view offset;  // the digits before the first colon
    std::string_view text;    // everything after the first colon
    bool prefixed = false;
};
std::optional<ComparisonLine> matchComparisonLine(std::string_view line);

// "digits=value": the key is the digits' number, the value everything after the first "=".
struct IniEntry {
    std::string_view key;
    std::string_view value;
};
std::optional<IniEntry> matchIniEntry(std::string_view line);

// Calls `visit(const ComparisonLine&)` for every comparison line of `text`, in order.
template <typename Visit>
void forEachComparisonLine(std::string_view text, Visit&& visit) {
    LfLineReader lines(text);
    for (std::string_view line; lines.next(line);)
        if (const std::optional<ComparisonLine> match = matchComparisonLine(line)) visit(*match);
}

std::size_t countComparisonLines(std::string_view text);

}  // namespace varnel
