#pragma once

#include <bit>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "format/comparison_lines.hpp"
#include "format/text_kernels.hpp"
#include "iniconv/line_runs.hpp"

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
        // Up to 19 digits fit a 64-bit number, which then compares at once; leading zeros
        // change nothing in it.
        if (digits.size() <= maxNumericDigits) {
            value_ = parse(digits);
            return;
        }
        takeLong(digits);
    }
    // As above; the caller vouches that the memory up to `readableEnd` may be read, so that up
    // to 16 digits are read 8 bytes at a time instead of one by one.
    DecimalKey(std::string_view digits, const char* readableEnd) {
        const std::size_t count = digits.size();
        if (count <= 8 && readableEnd - digits.data() >= 8) {
            value_ = text_kernels::digitsValue8(digits.data(), count);
        } else if (count > 8 && count <= 16) {
            value_ = text_kernels::digitsValue8(digits.data(), count - 8) * 100000000 +
                     text_kernels::digitsValue8(digits.data() + count - 8, 8);
        } else if (count <= maxNumericDigits) {
            value_ = parse(digits);
        } else {
            takeLong(digits);
        }
    }

    std::strong_ordering operator<=>(const DecimalKey& other) const {
        if (long_.empty() && other.long_.empty()) [[likely]]
            return value_ <=> other.value_;
        if (long_.size() != other.long_.size()) return long_.size() <=> other.long_.size();
        return long_.compare(other.long_) <=> 0;
    }
    bool operator==(const DecimalKey& other) const { return value_ == other.value_ && long_ == other.long_; }

private:
    static constexpr std::size_t maxNumericDigits = 19;

    static std::uint64_t parse(std::string_view digits) {
        std::uint64_t value = 0;
        for (const char digit : digits) value = value * 10 + static_cast<unsigned>(digit - '0');
        return value;
    }
    void takeLong(std::string_view digits) {
        std::size_t zeros = 0;
        while (zeros < digits.size() && digits[zeros] == '0') ++zeros;
        if (digits.size() - zeros <= maxNumericDigits) {
            value_ = parse(digits.substr(zeros));
        } else {
            long_ = digits.substr(zeros);
        }
    }

    std::uint64_t value_ = 0;  // the number, when it has at most maxNumericDigits significant digits
    std::string_view long_;    // otherwise its significant digits (more than maxNumericDigits)
};

// "digits:text". `prefixed` when the text itself begins with digits and a colon ("N:M:text"):
// such a line's translation line looks like a comparison line too.
struct ComparisonLine {
    std::string_view line;    // the whole line
    std::string_view offset;  // the digits before the first colon
    std::string_view text;    // everything after the first colon
    bool prefixed = false;
    std::string_view lineAndBreak;  // the line followed by its break as the text has it (none at the end)
};

inline std::optional<ComparisonLine> matchComparisonLine(std::string_view line) {
    const std::size_t head = matchDigitsColon(line);
    if (head == 0) return std::nullopt;
    const std::string_view text = line.substr(head);
    return ComparisonLine{line, line.substr(0, head - 1), text, matchDigitsColon(text) > 0, line};
}

// "digits=value": the key is the digits' number, the value everything after the first "=".
struct IniEntry {
    std::string_view key;
    std::string_view value;
    std::string_view valueAndBreak;  // the value followed by its break as the text has it (none at the end)
};

inline std::optional<IniEntry> matchIniEntry(std::string_view line) {
    std::size_t digits = 0;
    while (digits < line.size() && isAsciiDigit(line[digits])) ++digits;
    if (digits == 0 || digits == line.size() || line[digits] != '=') return std::nullopt;
    return IniEntry{line.substr(0, digits), line.substr(digits + 1), line.substr(digits + 1)};
}

// Which of 64 bytes are LFs, zero bytes, decimal digits and separators (bit k for byte k).
struct ByteClasses {
    std::uint64_t feeds = 0;
    std::uint64_t zeros = 0;
    std::uint64_t digits = 0;
    std::uint64_t separators = 0;
};

// The separators that end a line's leading digits, 64 bytes at a time, without taking the lines
// one by one: the digits that start a line are added to the digit mask, so the carry runs through
// each such run of digits to the byte right behind it; a separator there is such a line's.
class HeadSeparators {
public:
    std::uint64_t next(const ByteClasses& classes) {
        const std::uint64_t starts = (classes.feeds << 1) | startCarry_;
        startCarry_ = classes.feeds >> 63;
        // A carry coming in means the byte before this block is a digit, so bit 0 starts no line:
        // the two never meet and "|" adds them.
        std::uint64_t sum;
        runCarry_ = __builtin_add_overflow((starts & classes.digits) | runCarry_, classes.digits, &sum) ? 1 : 0;
        return sum & ~classes.digits & classes.separators;
    }

private:
    std::uint64_t startCarry_ = 1;  // the text's first byte starts a line
    std::uint64_t runCarry_ = 0;    // a line's leading digits go on into the next block
};

// Where a line that begins with digits and a separator lies in its text.
struct HeadedLine {
    std::size_t start = 0;      // the first digit
    std::size_t separator = 0;  // the separator right after the digits
    std::size_t end = 0;        // the end of the line, before its break
    std::size_t breakEnd = 0;   // the end of its break; `end` for a last line without one
};

// Finds the lines of a file's bytes that begin with digits and `separator`, in order, up to the
// first zero byte; the lines in between cost nothing one by one (comparison files hold two other
// lines for each comparison line). The block after the current one is classified ahead, so that
// a line's end is mostly found without a search.
template <char separator>
class HeadedLineFinder {
public:
    static constexpr std::size_t blockSize = 64;

    explicit HeadedLineFinder(std::string_view bytes) : text_(bytes) { classifyAhead(); }

    bool next(HeadedLine& found) {
        while (heads_ == 0)
            if (!loadBlock()) return false;
        const auto bit = static_cast<unsigned>(std::countr_zero(heads_));
        heads_ &= heads_ - 1;
        const std::size_t separatorAt = blockStart_ + bit;
        found.separator = separatorAt;
        // Free of branches that depend on the data: they would mispredict about every other line.
        const std::uint64_t feedsBefore = feeds_ & ((std::uint64_t{1} << bit) - 1);
        const std::size_t startInBlock =
            blockStart_ + blockSize - static_cast<std::size_t>(std::countl_zero(feedsBefore | 1));
        const std::size_t inBlock = std::size_t{0} - static_cast<std::size_t>(feedsBefore != 0);
        found.start = (startInBlock & inBlock) | (lineStart_ & ~inBlock);
        // The LFs of the 64 bytes behind the separator (bit k: k + 1 bytes on), from this block
        // and the one ahead.
        const std::uint64_t behind = ((feeds_ >> bit) >> 1) | (ahead_.feeds << (63 - bit));
        const std::size_t feed = behind != 0 ? separatorAt + 1 + static_cast<std::size_t>(std::countr_zero(behind))
                                             : lineEndFrom(separatorAt + 1 + blockSize);
        const bool hasFeed = feed < text_.size();
        // The byte before the LF is at least the separator.
        found.end = feed - static_cast<std::size_t>(hasFeed & (text_.data()[feed - 1] == '\r'));
        found.breakEnd = feed + static_cast<std::size_t>(hasFeed);
        return true;
    }

    // The text, cut at its first zero byte once that has been reached.
    std::string_view text() const { return text_; }

private:
    bool loadBlock();
    void classifyAhead();
    // The first LF at or after `position`, or the end of the text (cut at a zero byte found on the way).
    std::size_t lineEndFrom(std::size_t position);

    std::string_view text_;
    std::size_t blockStart_ = 0;
    std::size_t aheadStart_ = 0;  // the block classified ahead
    std::size_t lineStart_ = 0;   // where the line that runs into the current block starts
    std::uint64_t feeds_ = 0;
    std::uint64_t heads_ = 0;  // head separators of the block not yet passed
    ByteClasses ahead_;
    HeadSeparators headSeparators_;
};

extern template class HeadedLineFinder<':'>;
extern template class HeadedLineFinder<'='>;

// The comparison lines of a file's bytes, in order.
class ComparisonLineFinder {
public:
    explicit ComparisonLineFinder(std::string_view bytes) : lines_(bytes) {}

    bool next(ComparisonLine& found) {
        HeadedLine at;
        if (!lines_.next(at)) return false;
        const char* text = lines_.text().data();
        found.line = {text + at.start, at.end - at.start};
        found.offset = {text + at.start, at.separator - at.start};
        found.text = {text + at.separator + 1, at.end - at.separator - 1};
        found.prefixed = matchDigitsColon(found.text) > 0;
        found.lineAndBreak = {text + at.start, at.breakEnd - at.start};
        return true;
    }

private:
    HeadedLineFinder<':'> lines_;
};

// The entry lines of an ini file's bytes, in order.
class IniEntryFinder {
public:
    explicit IniEntryFinder(std::string_view bytes) : lines_(bytes) {}

    bool next(IniEntry& found) {
        HeadedLine at;
        if (!lines_.next(at)) return false;
        const char* text = lines_.text().data();
        found.key = {text + at.start, at.separator - at.start};
        found.value = {text + at.separator + 1, at.end - at.separator - 1};
        found.valueAndBreak = {text + at.separator + 1, at.breakEnd - at.separator - 1};
        return true;
    }

private:
    HeadedLineFinder<'='> lines_;
};

// Calls `visit(const ComparisonLine&)` for every comparison line of `bytes`, in order.
template <typename Visit>
void forEachComparisonLine(std::string_view bytes, Visit&& visit) {
    ComparisonLineFinder finder(bytes);
    for (ComparisonLine line; finder.next(line);) visit(line);
}

// Calls `visit(const ComparisonLine&)` for every comparison line of the runs, in order.
template <typename Visit>
void forEachComparisonLine(LineRuns& runs, Visit&& visit) {
    for (std::string_view run; runs.next(run);) forEachComparisonLine(run, visit);
}

std::size_t countComparisonLines(std::string_view bytes);
// Reads the runs to their end.
std::size_t countComparisonLines(LineRuns& runs);

}  // namespace varnel
