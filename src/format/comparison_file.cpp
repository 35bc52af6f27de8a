#include "format/comparison_file.hpp"

#include <algorithm>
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

char* writeEscapedComparisonText(char* out, std::string_view text, bool escapeQuotes) {
    const auto& table = escapeQuotes ? escapeTableWithQuotes : escapeTable;
    for (const char c : text) {
        const char escape = table[static_cast<unsigned char>(c)];
        if (escape == 0) {
            *out++ = c;
            continue;
        }
        *out++ = '\\';
        if (escape != 1) *out++ = escape;
    }
    return out;
}

void appendEscapedComparisonText(std::string& out, std::string_view text, bool escapeQuotes) {
    const std::size_t oldSize = out.size();
    out.resize(oldSize + 2 * text.size());
    char* const end = writeEscapedComparisonText(out.data() + oldSize, text, escapeQuotes);
    out.resize(static_cast<std::size_t>(end - out.data()));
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
    reserveTail(flushThreshold * 2);
}

char* ComparisonWriter::reserveTail(std::size_t count) {
    if (capacity_ - size_ < count) {
        const std::size_t capacity = std::max(capacity_ * 2, size_ + count);
        auto grown = std::make_unique_for_overwrite<char[]>(capacity);
        if (size_ > 0) std::memcpy(grown.get(), buffer_.get(), size_);
        buffer_ = std::move(grown);
        capacity_ = capacity;
    }
    return buffer_.get() + size_;
}

void ComparisonWriter::append(std::string_view entry) {
    std::memcpy(reserveTail(entry.size()), entry.data(), entry.size());
    size_ += entry.size();
    flushIfFull();
}

void ComparisonWriter::appendEntry(std::uint64_t offset, std::string_view text, bool escapeQuotes) {
    // Worst case: 20 digits, every byte escaped to two, and seven bytes of framing.
    char* const start = reserveTail(2 * (2 * text.size()) + 32);
    char* out = start;
    *out++ = '\r';
    *out++ = '\n';
    out = std::to_chars(out, out + 20, offset).ptr;
    *out++ = ':';
    char* const textStart = out;
    out = writeEscapedComparisonText(out, text, escapeQuotes);
    const std::size_t textLength = static_cast<std::size_t>(out - textStart);
    *out++ = '\r';
    *out++ = '\n';
    std::memcpy(out, textStart, textLength);  // the translation line starts as a copy
    out += textLength;
    *out++ = '\r';
    *out++ = '\n';
    size_ += static_cast<std::size_t>(out - start);
    flushIfFull();
}

void ComparisonWriter::flushIfFull() {
    if (size_ < flushThreshold) return;
    if (!file_.write({buffer_.get(), size_})) failed_ = true;
    size_ = 0;
}

bool ComparisonWriter::finish() {
    if (finished_) return !failed_;
    finished_ = true;
    if (size_ > 0 && !file_.write({buffer_.get(), size_})) failed_ = true;
    size_ = 0;
    if (!file_.close()) failed_ = true;
    return !failed_;
}

}  // namespace varnel
