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
// lines of an ini file. Lines end at LF; a CR right before the LF belongs to the break.

// The text up to its first zero byte: what the readers take of a file's bytes.
std::string_view textBeforeZeroByte(std::string_view bytes);

// Walks the lines of a text in order. An empty text has no line; text after the last LF, if
// any, is the last line. Finds the LFs 64 bytes at a time: comparison files are mostly short lines.
class LfLineReader {
public:
    static constexpr std::size_t blockSize = 64;

    explicit LfLineReader(std::string_view text) : text_(text), feeds_(feedMask(0)) {}

    // The next line without its break; false when there is none left.
    bool next(std::string_view& line) {
        if (lineStart_ >= text_.size()) return false;
        while (feeds_ == 0) {
            blockStart_ += blockSize;
            if (blockStart_ >= text_.size()) {
                line = text_.substr(lineStart_);
                lineStart_ = text_.size();
                return true;
            }
            feeds_ = feedMask(blockStart_);
        }
        const std::size_t feed = blockStart_ + static_cast<std::size_t>(std::countr_zero(feeds_));
        feeds_ &= feeds_ - 1;
        std::size_t end = feed;
        if (end > lineStart_ && text_[end - 1] == '\r') --end;
        line = text_.substr(lineStart_, end - lineStart_);
        lineStart_ = feed + 1;
        return true;
    }

private:
    // Bit k set when text_[start + k] is an LF, for the (up to) 64 bytes from `start`.
    std::uint64_t feedMask(std::size_t start) const;

    std::string_view text_;
    std::size_t lineStart_ = 0;
    std::size_t blockStart_ = 0;
    std::uint64_t feeds_;  // LFs of the current block not yet passed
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
    if (line.empty() || !isAsciiDigit(line[0])) return std::nullopt;  // most lines: one test
    const std::size_t head = matchDigitsColon(line);
    if (head == 0) return std::nullopt;
    const std::string_view text = line.substr(head);
    return ComparisonLine{line, line.substr(0, head - 1), text, matchDigitsColon(text) > 0};
}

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

// Calls `visit(const ComparisonLine&)` for every comparison line of `text`, in order.
template <typename Visit>
void forEachComparisonLine(std::string_view text, Visit&& visit) {
    LfLineReader lines(text);
    for (std::string_view line; lines.next(line);)
        if (const std::optional<ComparisonLine> match = matchComparisonLine(line)) visit(*match);
}

std::size_t countComparisonLines(std::string_view text);

}  // namespace varnel
