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

// The carry tab's files: version 1's comparison file translated, version 2's just extracted with
// "Open file" moved, "Hello world" gone and a new string; and version 2 after the carry.
inline std::string carryOldComparison() {
    return entry(helloOffset, "Hello world", "Hallo Welt") + entry(openOffset, "Open file", "Datei öffnen");
}
inline std::string carryNewComparison() { return entry(8, "Open file", "Open file") + entry(40, "Quit", "Quit"); }
inline std::string carriedNewComparison() { return entry(8, "Open file", "Datei öffnen") + entry(40, "Quit", "Quit"); }

}  // namespace varnel::testing
