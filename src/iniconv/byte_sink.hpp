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
            copyBytes(buffer_.get() + used_, bytes.data(), bytes.size());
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

    // The pieces are mostly a few dozen bytes: copied inline with overlapping fixed-size moves,
    // they cost less than a library call each.
    static void copyBytes(char* to, const char* from, std::size_t count) {
        if (count <= 16) {
            if (count >= 8) {
                move<8>(to, from);
                move<8>(to + count - 8, from + count - 8);
            } else if (count >= 4) {
                move<4>(to, from);
                move<4>(to + count - 4, from + count - 4);
            } else if (count > 0) {
                to[0] = from[0];
                to[count / 2] = from[count / 2];
                to[count - 1] = from[count - 1];
            }
        } else if (count <= 32) {
            move<16>(to, from);
            move<16>(to + count - 16, from + count - 16);
        } else if (count <= 64) {
            move<32>(to, from);
            move<32>(to + count - 32, from + count - 32);
        } else {
            std::memcpy(to, from, count);
        }
    }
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
