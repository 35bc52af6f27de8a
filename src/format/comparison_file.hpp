#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>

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

// Comparison-file entries formatted into memory, in append order. The memory grows as entries
// need it and is kept when the buffer is emptied, so that a reused buffer costs no allocation.
class EntryBuffer {
public:
    EntryBuffer() = default;
    // A buffer in memory that someone else owns and keeps until this buffer is gone; it grows
    // into memory of its own if need be.
    EntryBuffer(char* storage, std::size_t capacity) : data_(storage), capacity_(capacity) {}
    EntryBuffer(EntryBuffer&& other) noexcept
        : owned_(std::move(other.owned_)),
          data_(std::exchange(other.data_, nullptr)),
          size_(std::exchange(other.size_, 0)),
          capacity_(std::exchange(other.capacity_, 0)),
          entryCount_(std::exchange(other.entryCount_, 0)) {}
    EntryBuffer& operator=(EntryBuffer&& other) noexcept {
        owned_ = std::move(other.owned_);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
        entryCount_ = std::exchange(other.entryCount_, 0);
        return *this;
    }

    void append(std::string_view entry);
    // Formats the entry of `text` (not yet escaped) at `offset` straight into the buffer.
    void appendEntry(std::uint64_t offset, std::string_view text, bool escapeQuotes);
    std::string_view bytes() const { return {data_, size_}; }
    std::int64_t entryCount() const { return entryCount_; }
    // The most bytes appendEntry() can take for a text of `textSize` bytes: 20 digits and 8
    // bytes written past them, every byte escaped to two, and seven bytes of framing.
    static constexpr std::size_t worstEntrySize(std::size_t textSize) { return 2 * (2 * textSize) + 40; }
    // The bytes that can be appended without the buffer growing.
    std::size_t spare() const { return capacity_ - size_; }
    void reserve(std::size_t capacity) {
        if (capacity > capacity_) reserveTail(capacity - size_);
    }
    void clear() {
        size_ = 0;
        entryCount_ = 0;
    }

private:
    // Room for `count` more bytes at the end of the buffer.
    char* reserveTail(std::size_t count);

    std::unique_ptr<char[]> owned_;  // empty while the buffer is someone else's memory
    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
    std::int64_t entryCount_ = 0;
};

// Buffers entries and writes them to the locked comparison file whenever 102,400 bytes or more
// are waiting. The file's content is always the concatenation of the entries in append order;
// it replaces the old file only when finish() succeeds.
class ComparisonWriter {
public:
    static constexpr std::size_t flushThreshold = 102400;

    explicit ComparisonWriter(LockedOutputFile file) : file_(std::move(file)) {}

    void append(std::string_view entry) {
        pending_.append(entry);
        flushIfFull();
    }
    // Formats the entry of `text` (not yet escaped) at `offset` straight into the buffer.
    void appendEntry(std::uint64_t offset, std::string_view text, bool escapeQuotes) {
        pending_.appendEntry(offset, text, escapeQuotes);
        flushIfFull();
    }
    // Writes the entries of `buffers` after those appended so far, straight from their memory,
    // and empties them.
    void appendEntries(std::span<EntryBuffer> buffers);
    // Writes what is left and flushes it to the disk, without putting it in place yet; false
    // when any write failed.
    bool complete();
    // Puts the completed file in place; false leaves the old file as it was.
    bool publish();
    bool finish() { return complete() && publish(); }
    bool failed() const { return failed_; }
    // The entries appended so far.
    std::int64_t entryCount() const { return entriesWritten_ + pending_.entryCount(); }

private:
    void flushIfFull() {
        if (pending_.bytes().size() >= flushThreshold) flush();
    }
    void flush();

    LockedOutputFile file_;
    EntryBuffer pending_;
    std::int64_t entriesWritten_ = 0;
    bool failed_ = false;
    bool completed_ = false;
};

}  // namespace varnel
