#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "extraction/piece_scan.hpp"
#include "platform/files.hpp"

namespace varnel {

// A file read forward through a reused buffer, for scans that never look back before a point
// that only moves forward: everything before it is dropped when more is read. The buffer starts
// no larger than the file and grows only while the bytes still needed fill more than half of it.
// Reading this way costs a fraction of mapping the file, where every page touched is a page fault.
class ForwardWindow {
public:
    ForwardWindow(std::optional<InputFile> file, std::size_t capacity);

    // Holds nothing and goes on from file offset `from`, treating `end` as the end of the file
    // (endOfFile: the file's own end); the buffer is kept.
    void restart(std::uint64_t from, std::uint64_t end);

    // The bytes held: file offsets [base(), base() + bytes().size()).
    std::string_view bytes() const { return {buffer_.data(), size_}; }
    std::uint64_t base() const { return base_; }
    const std::optional<InputFile>& file() const { return file_; }
    // Whether bytes() reaches the end of the file, or as far as it could be read.
    bool atEnd() const { return atEnd_; }
    // Whether the file could not be opened or a read failed: atEnd() then came early.
    bool failed() const { return !file_ || file_->failed(); }

    // Drops the bytes before `keepFrom` (skipping over the file when it lies beyond them) and
    // reads on.
    void advance(std::uint64_t keepFrom);

private:
    std::optional<InputFile> file_;
    std::vector<char> buffer_;
    std::uint64_t base_ = 0;
    std::size_t size_ = 0;
    std::uint64_t end_;
    bool atEnd_;
};

}  // namespace varnel
