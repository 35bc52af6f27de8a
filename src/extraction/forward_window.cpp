#include "extraction/forward_window.hpp"

#include <algorithm>
#include <cstring>

namespace varnel {

namespace {

// No more than the file and one byte: the first read then meets its end, and a small file costs
// no large buffer to set up.
std::size_t capacityFor(const std::optional<InputFile>& file, std::size_t capacity) {
    if (file) {
        const auto length = static_cast<std::uint64_t>(std::max<std::int64_t>(file->length(), 0));
        if (length < capacity) capacity = static_cast<std::size_t>(length) + 1;
    }
    return std::max<std::size_t>(capacity, 1);
}

}  // namespace

ForwardWindow::ForwardWindow(std::optional<InputFile> file, std::size_t capacity)
    : file_(std::move(file)), buffer_(capacityFor(file_, capacity)), end_(endOfFile), atEnd_(!file_) {}

void ForwardWindow::restart(std::uint64_t from, std::uint64_t end) {
    base_ = from;
    size_ = 0;
    end_ = end;
    atEnd_ = !file_ || from >= end;
}

void ForwardWindow::advance(std::uint64_t keepFrom) {
    if (atEnd_) return;
    if (keepFrom > base_ + size_) {
        base_ = keepFrom;
        size_ = 0;
    } else {
        const auto drop = static_cast<std::size_t>(keepFrom - base_);
        std::memmove(buffer_.data(), buffer_.data() + drop, size_ - drop);
        base_ += drop;
        size_ -= drop;
    }
    // Grown while more than half of it is still needed, so that each read fills at least half
    // of it and a long string is not moved down again and again in small steps.
    if (size_ > buffer_.size() / 2) buffer_.resize(buffer_.size() * 2);
    const std::uint64_t position = base_ + size_;
    const std::size_t room = buffer_.size() - size_;
    const std::size_t wanted =
        position >= end_ ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(room, end_ - position));
    const std::size_t got =
        wanted == 0 ? 0 : file_->readAt(static_cast<std::int64_t>(position), buffer_.data() + size_, wanted);
    size_ += got;
    if (got < room) atEnd_ = true;
}

}  // namespace varnel
