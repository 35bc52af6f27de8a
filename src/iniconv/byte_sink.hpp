#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>

namespace varnel {

// Where a conversion's output goes, in order. The many small pieces gather in the sink's own
// buffer and reach consume() in large blocks.
class ByteSink {
public:
    static constexpr std::size_t bufferSize = 1 << 20;

    ByteSink() : buffer_(new char[bufferSize]) {}
    virtual ~ByteSink() = default;
    ByteSink(const ByteSink&) = delete;
    ByteSink& operator=(const ByteSink&) = delete;

    void write(std::string_view bytes) {
        if (bytes.size() <= bufferSize - used_) {
            std::memcpy(buffer_.get() + used_, bytes.data(), bytes.size());
            used_ += bytes.size();
        } else {
            writeLarge(bytes);
        }
    }
    // Hands everything written so far to consume().
    void flush();

protected:
    virtual void consume(std::string_view bytes) = 0;

private:
    void writeLarge(std::string_view bytes);

    std::unique_ptr<char[]> buffer_;
    std::size_t used_ = 0;
};

}  // namespace varnel
