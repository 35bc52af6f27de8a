#include "iniconv/ini_lines.hpp"

#include <cstring>

#include "format/comparison_lines.hpp"

namespace varnel {

std::string_view textBeforeZeroByte(std::string_view bytes) {
    const void* zero = bytes.empty() ? nullptr : std::memchr(bytes.data(), 0, bytes.size());
    return zero ? bytes.substr(0, static_cast<std::size_t>(static_cast<const char*>(zero) - bytes.data())) : bytes;
}

bool LfLineReader::next(std::string_view& line) {
    if (position_ >= text_.size()) return false;
    const char* start = text_.data() + position_;
    const std::size_t left = text_.size() - position_;
    const void* feed = std::memchr(start, '\n', left);
    if (!feed) {
        line = std::string_view(start, left);
        position_ = text_.size();
        return true;
    }
    std::size_t length = static_cast<std::size_t>(static_cast<const char*>(feed) - start);
    position_ += length + 1;
    if (length > 0 && start[length - 1] == '\r') --length;
    line = std::string_view(start, length);
    return true;
}

DecimalKey::DecimalKey(std::string_view digits) {
    std::size_t zeros = 0;
    while (zeros < digits.size() && digits[zeros] == '0') ++zeros;
    significant_ = digits.substr(zeros);
}

std::strong_ordering DecimalKey::operator<=>(const DecimalKey& other) const {
    if (significant_.size() != other.significant_.size()) return significant_.size() <=> other.significant_.size();
    return significant_.compare(other.significant_) <=> 0;
}

std::optional<ComparisonLine> matchComparisonLine(std::string_view line) {
    const std::size_t head = matchDigitsColon(line);
    if (head == 0) return std::nullopt;
    ComparisonLine match;
    match.line = line;
    match.offset = line.substr(0, head - 1);
    match.text = line.substr(head);
    match.prefixed = matchDigitsColon(match.text) > 0;
    return match;
}

std::optional<IniEntry> matchIniEntry(std::string_view line) {
    std::size_t digits = 0;
    while (digits < line.size() && isAsciiDigit(line[digits])) ++digits;
    if (digits == 0 || digits == line.size() || line[digits] != '=') return std::nullopt;
    return IniEntry{line.substr(0, digits), line.substr(digits + 1)};
}

std::size_t countComparisonLines(std::string_view text) {
    std::size_t count = 0;
    forEachComparisonLine(text, [&count](const ComparisonLine&) { ++count; });
    return count;
}

}  // namespace varnel
