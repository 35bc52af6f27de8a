#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace varnel {

// What code page 936 makes of one UTF-16 unit, as Windows' WideCharToMultiByte does it:
// one or two bytes; an unmappable unit gives the one-byte default character "?".
struct CodePage936Bytes {
    std::uint8_t length;
    std::uint8_t bytes[2];
};

using CodePage936Table = std::array<CodePage936Bytes, 65536>;

// Built on first use from the system's converter (ICU's "windows-936-2000" off Windows); the scanners convert through
// this table, never through a per-unit converter call.
const CodePage936Table& codePage936Table();
// Builds that table from the system's own converter (ICU where the system has none);
// codePage936Table() keeps the one copy.
CodePage936Table buildCodePage936Table();

// UTF-16LE bytes (whole units; a trailing odd byte is ignored) to code page 936 bytes.
std::string utf16leToCodePage936(std::string_view utf16le);

// Code page 936 bytes to UTF-16LE bytes, as MultiByteToWideChar does; bytes that form no
// character become ICU's substitute character.
std::string codePage936ToUtf16le(std::string_view bytes);

// Code page 950 (BIG5) bytes to UTF-16LE bytes, as MultiByteToWideChar does; for the exchange
// formats of comparison files whose texts are BIG5.
std::string codePage950ToUtf16le(std::string_view bytes);

// A translator's text to UTF-16LE, for the UniCode write method. Windows reads it in the system's
// ANSI code page (a translator into BIG5 works on a Windows whose code page is 950); elsewhere,
// where there is no such code page, in code page 936.
std::string ansiToUtf16le(std::string_view bytes);

// Code page 936 bytes to UTF-8, for messages that quote a comparison text; a lone surrogate
// becomes U+FFFD.
std::string codePage936ToUtf8(std::string_view bytes);

}  // namespace varnel
