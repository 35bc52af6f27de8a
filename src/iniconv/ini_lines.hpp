#pragma once

#include <bit>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "format/comparison_lines.hpp"

namespace varnel {

// The line grammar both ini conversions read: comparison lines of a comparison file and entry
// lines of an ini file. A file's bytes are read as text up to its first zero byte. Lines end at
// LF; a CR right before the LF belongs to the break.

// Walks the lines of a file's bytes in order, up to the first zero byte. An empty text has no
// line; text after the last LF, if any, is the last line. Finds the LFs and the zero byte 64
// bytes at a time in one pass: comparison files are mostly short lines.
class LfLineReader {
public:
    static constexpr std::size_t blockSize = 64;

    explicit LfLineReader(std::string_view bytes) : text_(bytes) { loadBlock(0); }

    // The next line without its break; false when there is none left.
    bool next(std::string_view& line) {
        for (;;) {
            if (feeds_ != 0) {
                const std::size_t feed = blockStart_ + static_cast<std::size_t>(std::countr_zero(feeds_));
                feeds_ &= feeds_ - 1;
                std::size_t end = feed;
                if (end > lineStart_ && text_[end - 1] == '\r') --end;
                line = text_.substr(lineStart_, end - lineStart_);
                lineStart_ = feed + 1;
                return true;
            }
            if (lineStart_ >= text_.size()) return false;
            if (blockStart_ + blockSize >= text_.size()) {
                line = text_.substr(lineStart_);
                lineStart_ = text_.size();
                return true;
            }
            loadBlock(blockStart_ + blockSize);
        }
    }

private:
    void loadBlock(std::size_t start);

    std::string_view text_;  // cut at the first zero byte once it is found
    std::size_t lineStart_ = 0;
    std::size_t blockStart_ = 0;
    std::uint64_t feeds_ = 0;  // LFs of the current block not yet passed
};

// A decimal number as its digits, compared by value at any length: "0100" equals "100".
class DecimalKey {
public:
    explicit DecimalKey(std::string_view digits) {
        std::size_t zeros = 0;
        while (zeros < digits.size() && digits[zeros] == '0') ++zeros;
        significant_ = digits.substr(zeros);
    }
    std::strong_ordering operator<=>(const DecimalKey& other) const {
        if (significant_.size() != other.significant_.size()) return significant_.size() <=> other.significant_.size();
        return significant_.compare(other.significant_) <=> 0;
    }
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

inline std::optional<ComparisonLine> matchComparisonLine(std::string_view line) {
    const std::size_t head = matchDigitsColon(line);
    if (head == 0) return std::nullopt;
    const std::string_view text = line.substr(head);
    return ComparisonLine{line, line.substr(0, head - 1), text, matchDigitsColon(text) > 0};
}

// Calls `visit(const ComparisonLine&)` for every comparison line of `bytes`, in order.
template <typename Visit>
void forEachComparisonLine(std::string_view bytes, Visit&& visit) {
    LfLineReader lines(bytes);
    for (std::string_view line; lines.next(line);)
        if (const std::optional<ComparisonLine> match = matchComparisonLine(line)) visit(*match);
}

std::size_t countComparisonLines(std::string_view bytes);

// "digits=value": the key is the digits' number, the value everything after the first "=".
struct IniEntry {
    std::string_view key;
    std::string_view value;
};

inline std::optional<IniEntry> matchIniEntry(std::string_view line) {
    std::size_t digits = 0;
    while (digits < line.size() && isAsciiDigit(line[digits])) ++digits;
    if (digits == 0 || digits == line.size() || line[digits] != '=') return std::nullopt;
    return IniEntry{line.substr(0, digits), line.substr(digits + 1)};
}

}  // namespace varnel
