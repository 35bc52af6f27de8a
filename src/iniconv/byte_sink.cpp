/*
 * Makes room for a piece the buffer cannot take: flushes, passes it straight on, or grows the
 * buffer.
 */
#include "iniconv/byte_sink.hpp"

#include <algorithm>

namespace varnel {

void ByteSink::flush() {
    if (used_ == 0) return;
    const std::size_t used = used_;
    // Reset first, so that a throwing consume() never gets these bytes again.
    used_ = 0;
    consume({buffer_.get(), used});
}

void ByteSink::writeLarge(std::string_view bytes) {
    if (used_ + bytes.size() > bufferSize) flush();
    // The buffer is empty here, so bypassing it keeps the order.
    if (bytes.size() >= bufferSize) {
        consume(bytes);
        return;
    }
    if (used_ + bytes.size() > capacity_) {
        // With 4000 of 4096 used, 5000 more bytes give max(8192, 9000) = 9000.
        const std::size_t capacity = std::min(bufferSize, std::max(2 * capacity_, used_ + bytes.size()));
        std::unique_ptr<char[]> grown(new char[capacity]);
        std::memcpy(grown.get(), buffer_.get(), used_);
        buffer_ = std::move(grown);
        capacity_ = capacity;
    }
    std::memcpy(buffer_.get() + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
}

}  // namespace varnel
