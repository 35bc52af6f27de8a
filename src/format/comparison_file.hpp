#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/files.hpp"

namespace varnel {

// Byte 0x08 stands in for the trail byte 0x5C of a double-byte character between
// qualification and escaping, so that escaping writes it as a single backslash.
inline constexpr char protectedTrailByte = 0x08;

// Backslash, TAB, LF, CR become \\ \t \n \r; a protected trail byte becomes a single "\";
// a double quote becomes \" only when escapeQuotes is on. Nothing else changes.
std::string escapeComparisonText(std::string_view text, bool escapeQuotes);
void appendEscapedComparisonText(std::string& out, std::string_view text, bool escapeQuotes);
// Writes the escaped text at `out` (room for twice the text's size) and returns its end.
char* writeEscapedComparisonText(char* out, std::string_view text, bool escapeQuotes);

// CR LF, offset, ":", text, CR LF, text, CR LF.
std::string formatComparisonEntry(std::string_view offsetText, std::string_view escapedText);

// Buffers entries and writes them to the locked comparison file whenever 102,400 bytes or more
// are waiting. The file's content is always the concatenation of the entries in append order;
// it replaces the old file only when finish() succeeds.
class ComparisonWriter {
public:
    static constexpr std::size_t flushThreshold = 102400;

    explicit ComparisonWriter(LockedOutputFile file);

    void append(std::string_view entry);
    // Formats the entry of `text` (not yet escaped) at `offset` straight into the buffer.
    void appendEntry(std::uint64_t offset, std::string_view text, bool escapeQuotes);
    // Writes what is left and flushes it to the disk, without putting it in place yet; false
    // when any write failed.
    bool complete();
    // Puts the completed file in place; false leaves the old file as it was.
    bool publish();
    bool finish() { return complete() && publish(); }
    bool failed() const { return failed_; }
    // The entries appended so far.
    std::int64_t entryCount() const { return entryCount_; }

private:
    // Room for `count` more bytes at the end of the buffer.
    char* reserveTail(std::size_t count);
    void flushIfFull();

    LockedOutputFile file_;
    std::unique_ptr<char[]> buffer_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
    std::int64_t entryCount_ = 0;
    bool failed_ = false;
    bool completed_ = false;
};

}  // namespace varnel
