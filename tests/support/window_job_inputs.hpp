#pragma once
// The inputs of the window job tests, shared by the Qt and the Win32 window's tests so that the
// two windows are checked on the same files.

#include <cstddef>
#include <string>
#include <string_view>

namespace varnel::testing {

// A small non-PE "program": two strings among zero bytes and binary noise.
inline std::string sampleProgram() {
    std::string bytes(16, '\0');
    bytes += "Hello world";
    bytes += std::string(8, '\0');
    bytes += "\x01\x02\x03";
    bytes += std::string(5, '\0');
    bytes += "Open file";
    bytes += std::string(16, '\0');
    return bytes;
}

inline constexpr std::size_t helloOffset = 16;
inline constexpr std::size_t openOffset = 16 + 11 + 8 + 3 + 5;

// One comparison entry: its offset line and its translation line.
inline std::string entry(std::size_t offset, std::string_view original, std::string_view translation) {
    return "\r\n" + std::to_string(offset) + ":" + std::string(original) + "\r\n" + std::string(translation) + "\r\n";
}

}  // namespace varnel::testing
