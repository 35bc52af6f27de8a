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
    // The buffer starts small and doubles up to bufferSize: a small output never pays for the
    // full buffer, a large one soon reaches it.
    static constexpr std::size_t bufferSize = 1 << 20;
    static constexpr std::size_t initialBufferSize = 4096;

    ByteSink() : buffer_(new char[initialBufferSize]), capacity_(initialBufferSize) {}
    virtual ~ByteSink() = default;
    ByteSink(const ByteSink&) = delete;
    ByteSink& operator=(const ByteSink&) = delete;

    void write(std::string_view bytes) {
        if (bytes.size() <= capacity_ - used_) {
            if (!bytes.empty())
                std::memcpy(buffer_.get() + used_, bytes.data(), bytes.size());  // an empty view may have no address
            used_ += bytes.size();
        } else {
            writeLarge(bytes);
        }
    }
    // As write(); the caller vouches that the bytes up to `readableEnd` may be read. A piece of at
    // most 64 bytes with 64 readable ones is then copied as 64 bytes, without branching on its size
    // (the bytes past the piece are overwritten by the next one).
    void writeNear(std::string_view bytes, const char* readableEnd) {
        if (bytes.size() <= overCopy && readableEnd - bytes.data() >= static_cast<std::ptrdiff_t>(overCopy) &&
            capacity_ - used_ >= overCopy) {
            move<overCopy / 2>(buffer_.get() + used_, bytes.data());
            move<overCopy / 2>(buffer_.get() + used_ + overCopy / 2, bytes.data() + overCopy / 2);
            used_ += bytes.size();
        } else {
            write(bytes);
        }
    }
    // Writes `bytes` with the byte at `index` replaced by `replacement`.
    void writeReplacing(std::string_view bytes, std::size_t index, char replacement, const char* readableEnd) {
        if (bytes.size() <= capacity_ - used_) {
            const std::size_t at = used_;
            writeNear(bytes, readableEnd);
            buffer_[at + index] = replacement;
        } else {
            write(bytes.substr(0, index));
            write(std::string_view(&replacement, 1));
            write(bytes.substr(index + 1));
        }
    }
    // Hands everything written so far to consume().
    void flush();

protected:
    virtual void consume(std::string_view bytes) = 0;

private:
    static constexpr std::size_t overCopy = 64;

    // A piece of fixed size, copied as one move.
    template <std::size_t size>
    static void move(char* to, const char* from) {
        struct Bytes {
            unsigned char bytes[size];
        } piece;
        std::memcpy(&piece, from, size);
        std::memcpy(to, &piece, size);
    }

    void writeLarge(std::string_view bytes);

    std::unique_ptr<char[]> buffer_;
    std::size_t capacity_;
    std::size_t used_ = 0;
};

}  // namespace varnel
