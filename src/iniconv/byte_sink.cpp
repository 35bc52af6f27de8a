#include "iniconv/byte_sink.hpp"

namespace varnel {

void ByteSink::flush() {
    if (used_ == 0) return;
    const std::size_t used = used_;
    used_ = 0;
    consume({buffer_.get(), used});
}

void ByteSink::writeLarge(std::string_view bytes) {
    flush();
    if (bytes.size() >= bufferSize) {
        consume(bytes);
    } else {
        std::memcpy(buffer_.get(), bytes.data(), bytes.size());
        used_ = bytes.size();
    }
}

}  // namespace varnel
