#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; i + 17 <= size; i += 16) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + 1));
        const unsigned pairs = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(here, zero), _mm_cmpeq_epi8(next, zero))));
        if (pairs != 0) return i + static_cast<std::size_t>(__builtin_ctz(pairs));
    }
#endif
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

// Answers "next zero byte / zero pair / non-zero byte at or after x" for a scan that moves
// forward through the buffer, from bit masks of one 64-byte block at a time, so that each
// answer costs a few instructions instead of a search call.
class ZeroBitmap {
public:
    explicit ZeroBitmap(std::string_view bytes)
        : data_(reinterpret_cast<const unsigned char*>(bytes.data())), size_(bytes.size()) {}

    std::size_t nextZero(std::size_t from) { return next(from, [this] { return zeros_; }); }
    std::size_t nextPair(std::size_t from) { return next(from, [this] { return pairs_; }); }
    // The first non-zero byte in [from, limit), or `limit` when all are zero.
    std::size_t nextNonZero(std::size_t from, std::size_t limit) {
        const std::size_t found = next(from, [this] { return nonZeros_; });
        return found < limit ? found : (from < limit ? limit : from);
    }

private:
    template <typename Mask>
    std::size_t next(std::size_t from, Mask mask) {
        if (from >= size_) return noZeroPair;
        std::size_t block = from / 64;
        load(block);
        std::uint64_t bits = mask() & (~std::uint64_t{0} << (from % 64));
        while (bits == 0) {
            if (++block * 64 >= size_) return noZeroPair;
            load(block);
            bits = mask();
        }
        return block * 64 + static_cast<std::size_t>(__builtin_ctzll(bits));
    }

    void load(std::size_t block) {
        if (block == loaded_) return;
        loaded_ = block;
        const std::size_t start = block * 64;
        const std::size_t count = size_ - start < 64 ? size_ - start : 64;
        std::uint64_t zeros = 0;
#if defined(__SSE2__)
        if (count == 64) {
            const __m128i zero = _mm_setzero_si128();
            for (int k = 3; k >= 0; --k) {
                const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data_ + start + 16 * k));
                zeros = zeros << 16 | static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, zero)));
            }
        } else
#endif
        {
            for (std::size_t i = 0; i < count; ++i) zeros |= std::uint64_t{data_[start + i] == 0} << i;
        }
        const std::uint64_t valid = count == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1;
        const bool nextIsZero = start + 64 < size_ && data_[start + 64] == 0;
        zeros_ = zeros;
        nonZeros_ = ~zeros & valid;
        pairs_ = zeros & (zeros >> 1 | std::uint64_t{nextIsZero} << 63);
    }

    const unsigned char* data_;
    std::size_t size_;
    std::size_t loaded_ = noZeroPair;
    std::uint64_t zeros_ = 0;
    std::uint64_t nonZeros_ = 0;
    std::uint64_t pairs_ = 0;
};

}  // namespace varnel
