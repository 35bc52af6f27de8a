#include "format/comparison_file.hpp"

#include <array>
#include <charconv>
#include <cstring>

namespace varnel {
namespace {

// For each byte: its escape sequence's second byte, 1 for the protected trail byte (one plain
// backslash), or 0 when the byte is written as it is.
constexpr std::array<char, 256> makeEscapeTable(bool escapeQuotes) {
    std::array<char, 256> table{};
    table['\\'] = '\\';
    table['\t'] = 't';
    table['\n'] = 'n';
    table['\r'] = 'r';
    table[static_cast<unsigned char>(protectedTrailByte)] = 1;
    if (escapeQuotes) table['"'] = '"';
    return table;
}

constexpr auto escapeTable = makeEscapeTable(false);
constexpr auto escapeTableWithQuotes = makeEscapeTable(true);

}  // namespace

void appendEscapedComparisonText(std::string& out, std::string_view text, bool escapeQuotes) {
    const auto& table = escapeQuotes ? escapeTableWithQuotes : escapeTable;
    std::size_t plainFrom = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char escape = table[static_cast<unsigned char>(text[i])];
        if (escape == 0) continue;
        out.append(text.data() + plainFrom, i - plainFrom);
        out.push_back('\\');
        if (escape != 1) out.push_back(escape);
        plainFrom = i + 1;
    }
    out.append(text.data() + plainFrom, text.size() - plainFrom);
}

std::string escapeComparisonText(std::string_view text, bool escapeQuotes) {
    std::string escaped;
    escaped.reserve(text.size() + 8);
    appendEscapedComparisonText(escaped, text, escapeQuotes);
    return escaped;
}

std::string formatComparisonEntry(std::string_view offsetText, std::string_view escapedText) {
    std::string entry;
    entry.reserve(offsetText.size() + 2 * escapedText.size() + 7);
    entry += "\r\n";
    entry += offsetText;
    entry += ':';
    entry += escapedText;
    entry += "\r\n";
    entry += escapedText;
    entry += "\r\n";
    return entry;
}

ComparisonWriter::ComparisonWriter(LockedOutputFile file) : file_(std::move(file)) {
    buffer_.reserve(flushThreshold * 2);
}

void ComparisonWriter::append(std::string_view entry) {
    buffer_ += entry;
    flushIfFull();
}

void ComparisonWriter::appendEntry(std::uint64_t offset, std::string_view text, bool escapeQuotes) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, offset).ptr;
    buffer_ += "\r\n";
    buffer_.append(digits, end);
    buffer_ += ':';
    const std::size_t textStart = buffer_.size();
    appendEscapedComparisonText(buffer_, text, escapeQuotes);
    const std::size_t textLength = buffer_.size() - textStart;
    buffer_ += "\r\n";
    buffer_.append(buffer_, textStart, textLength);  // the translation line starts as a copy
    buffer_ += "\r\n";
    flushIfFull();
}

void ComparisonWriter::flushIfFull() {
    if (buffer_.size() < flushThreshold) return;
    if (!file_.write(buffer_)) failed_ = true;
    buffer_.clear();
}

bool ComparisonWriter::finish() {
    if (finished_) return !failed_;
    finished_ = true;
    if (!buffer_.empty() && !file_.write(buffer_)) failed_ = true;
    buffer_.clear();
    if (!file_.close()) failed_ = true;
    return !failed_;
}

}  // namespace varnel
