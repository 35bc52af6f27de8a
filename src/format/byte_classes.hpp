#pragma once

// Classes of single bytes that both the scanners and the write-back's forms test.
namespace varnel {

namespace detail {
constexpr bool printableAsciiTable[256] = {
    // 0x09 TAB, 0x0A LF, 0x0D CR and 0x20..0x7E
    0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 1, 0, 0,  //
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  //
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  //
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  //
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  //
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  //
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  //
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0,  //
};
}  // namespace detail

// TAB, LF, CR and 0x20..0x7E.
constexpr bool isPrintableAscii(unsigned char byte) { return detail::printableAsciiTable[byte]; }

}  // namespace varnel
