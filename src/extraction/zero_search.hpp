#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "extraction/scan_kernels.hpp"

// Searches for zero bytes over whole buffers, shared by the scanners that look for UTF-16
// terminators and string ends.
namespace varnel {

inline constexpr std::size_t noZeroPair = static_cast<std::size_t>(-1);

// Index of the first pair of zero bytes (bytes[i] == bytes[i + 1] == 0) at or after `from`,
// at any alignment; noZeroPair when there is none.
inline std::size_t findZeroPair(std::string_view bytes, std::size_t from) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t size = bytes.size();
    std::size_t i = from;
    for (; i + 17 <= size; i += 16) {
        const std::uint32_t pairs = scan_kernels::zeroPairMask16(data + i);
        if (pairs != 0) return i + static_cast<std::size_t>(__builtin_ctz(pairs));
    }
    for (; i + 1 < size; ++i)
        if (data[i] == 0 && data[i + 1] == 0) return i;
    return noZeroPair;
}

// Answers "first zero pair at or after x" for non-decreasing x, reusing the last answer while
// it still holds, so that a sequence of queries scans each stretch of the buffer once.
class ZeroPairCursor {
public:
    explicit ZeroPairCursor(std::string_view bytes) : bytes_(bytes) {}

    std::size_t next(std::size_t from) {
        if (!(from >= from_ && from <= found_)) {
            from_ = from;
            found_ = findZeroPair(bytes_, from);
        }
        return found_;  // noZeroPair (the largest size_t) also answers every later query
    }

private:
    std::string_view bytes_;
    std::size_t from_ = 1;
    std::size_t found_ = 0;  // from_ > found_: nothing cached yet
};

// The same for "first zero byte at or after x"; noZeroPair when there is none.
class ZeroByteCursor {
public:
    explicit ZeroByteCursor(std::string_view bytes) : bytes_(bytes) {}

    std::size_t next(std::size_t from) {
        if (!(from >= from_ && from <= found_)) {
            from_ = from;
            const void* zero =
                from < bytes_.size() ? std::memchr(bytes_.data() + from, 0, bytes_.size() - from) : nullptr;
            found_ = zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - bytes_.data()) : noZeroPair;
        }
        return found_;
    }

private:
    std::string_view bytes_;
    std::size_t from_ = 1;
    std::size_t found_ = 0;
};

}  // namespace varnel
