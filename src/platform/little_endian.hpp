#pragma once

#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace varnel {

// The one reader of little-endian fields (PE headers, length prefixes, UTF-16 units). memcpy
// rather than a shift per byte: the compiler makes it one unaligned load.
template <std::unsigned_integral T>
T loadLittleEndian(const void* bytes) {
    T value;
    std::memcpy(&value, bytes, sizeof value);
    if constexpr (std::endian::native == std::endian::big) {
        T swapped = 0;
        for (std::size_t k = 0; k < sizeof value; ++k, value >>= 8)
            swapped = static_cast<T>(swapped << 8 | (value & 0xFF));
        value = swapped;
    }
    return value;
}

// The field at `offset`, or nothing when it does not lie wholly inside `bytes`: for headers
// whose offsets come from the file itself.
// The one writer: `value` as sizeof(T) little-endian bytes at `bytes`.
template <std::unsigned_integral T>
void storeLittleEndian(void* bytes, T value) {
    if constexpr (std::endian::native == std::endian::big) {
        auto* out = static_cast<unsigned char*>(bytes);
        for (std::size_t k = 0; k < sizeof value; ++k, value >>= 8) out[k] = static_cast<unsigned char>(value & 0xFF);
    } else {
        std::memcpy(bytes, &value, sizeof value);
    }
}

template <std::unsigned_integral T>
void appendLittleEndian(std::string& out, T value) {
    out.resize(out.size() + sizeof value);
    storeLittleEndian<T>(out.data() + out.size() - sizeof value, value);
}

// The bytes of `value`, for a field rewritten in place.
template <std::unsigned_integral T>
std::string littleEndianBytes(T value) {
    std::string out;
    appendLittleEndian<T>(out, value);
    return out;
}

template <std::unsigned_integral T>
std::optional<T> readLittleEndian(std::span<const unsigned char> bytes, std::uint64_t offset) {
    if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) return std::nullopt;
    return loadLittleEndian<T>(bytes.data() + offset);
}

template <std::unsigned_integral T>
std::optional<T> readLittleEndian(std::string_view bytes, std::uint64_t offset) {
    return readLittleEndian<T>(std::span(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()), offset);
}

}  // namespace varnel
