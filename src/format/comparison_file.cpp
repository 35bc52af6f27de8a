#include "format/comparison_file.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "format/text_kernels.hpp"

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

char* EntryBuffer::reserveTail(std::size_t count) {
    if (capacity_ - size_ < count) {
        const std::size_t capacity = std::max({capacity_ * 2, size_ + count, std::size_t{4096}});
        auto grown = std::make_unique_for_overwrite<char[]>(capacity);
        if (size_ > 0) std::memcpy(grown.get(), data_, size_);
        owned_ = std::move(grown);
        data_ = owned_.get();
        capacity_ = capacity;
    }
    return data_ + size_;
}

void EntryBuffer::append(std::string_view entry) {
    ++entryCount_;
    std::memcpy(reserveTail(entry.size()), entry.data(), entry.size());
    size_ += entry.size();
}

void EntryBuffer::appendEntry(std::uint64_t offset, std::string_view text, bool escapeQuotes) {
    ++entryCount_;
    const std::size_t worstCase = worstEntrySize(text.size());
    char* const start = capacity_ - size_ >= worstCase ? data_ + size_ : reserveTail(worstCase);
    char* out = start;
    *out++ = '\r';
    *out++ = '\n';
    out = text_kernels::writeDecimal(out, offset);
    *out++ = ':';
    // Texts rarely hold a byte to escape: both lines are written in one pass as plain copies of
    // the text, and written again escaped only when the pass met a byte that may need it.
    const std::size_t size = text.size();
    if (!text_kernels::copyToBothLines(text.data(), size, out, out + size + 2, escapeQuotes)) {
        out += size;
        *out++ = '\r';
        *out++ = '\n';
        out += size;
    } else {
        out = writeEscapedComparisonText(out, text, escapeQuotes);
        *out++ = '\r';
        *out++ = '\n';
        out = writeEscapedComparisonText(out, text, escapeQuotes);
    }
    *out++ = '\r';
    *out++ = '\n';
    size_ += static_cast<std::size_t>(out - start);
}

void ComparisonWriter::flush() {
    if (!pending_.bytes().empty() && !file_.write(pending_.bytes())) failed_ = true;
    entriesWritten_ += pending_.entryCount();
    pending_.clear();
}

void ComparisonWriter::appendEntries(std::span<EntryBuffer> buffers) {
    flush();
    std::vector<std::string_view> parts;
    parts.reserve(buffers.size());
    for (EntryBuffer& entries : buffers) {
        parts.push_back(entries.bytes());
        entriesWritten_ += entries.entryCount();
    }
    if (!file_.write(parts)) failed_ = true;
    for (EntryBuffer& entries : buffers) entries.clear();
}

bool ComparisonWriter::complete() {
    if (completed_) return !failed_;
    completed_ = true;
    flush();
    // A file with a failed write is never put in place: the old one stays.
    if (failed_ || !file_.finish()) failed_ = true;
    return !failed_;
}

bool ComparisonWriter::publish() {
    if (!completed_ || failed_ || !file_.publish()) failed_ = true;
    return !failed_;
}

}  // namespace varnel
