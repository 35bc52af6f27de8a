#pragma once

#include <string>
#include <string_view>

namespace varnel {

// ASCII: texts go back as the bytes the comparison file holds. UniCode: as UTF-16LE.
enum class WriteMode { Ascii, Unicode };

// The inverse of escapeComparisonText: "\t", "\r", "\n" and "\"" after an odd run of
// backslashes become TAB, CR, LF and a double quote, and every "\\" becomes one backslash; a
// backslash before any other character stays. The trail byte 0x5C of a double-byte character
// (lead 0x81..0xFE, trail 0x40..0xFE) is never taken for a backslash.
std::string decodeComparisonText(std::string_view text);

// Code page 936 text to UTF-16LE units followed by two zero bytes.
std::string toUnicodeBytes(std::string_view text);

// The bytes that stand in the program file for an escaped comparison text: the decoded bytes
// (ASCII), or the decoded text up to a first zero byte as UTF-16LE with its terminator (UniCode).
std::string writeForm(std::string_view escapedText, WriteMode mode);

}  // namespace varnel
