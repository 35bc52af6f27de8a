#pragma once

#include <cstddef>
#include <string_view>

namespace varnel {

// The pieces of the comparison file's line grammar that every reader shares.

constexpr bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// Length of one "digits:" group at the start of `text` (digits and the colon), or 0.
constexpr std::size_t matchDigitsColon(std::string_view text) {
    std::size_t digits = 0;
    while (digits < text.size() && isAsciiDigit(text[digits])) ++digits;
    return digits > 0 && digits < text.size() && text[digits] == ':' ? digits + 1 : 0;
}

// Length of the run of "digits:" groups at the start of `text` (a comparison text's prefix),
// 0 when it does not begin with digits and a colon.
constexpr std::size_t matchPrefixGroups(std::string_view text) {
    std::size_t length = 0;
    for (std::size_t group; (group = matchDigitsColon(text.substr(length))) > 0;) length += group;
    return length;
}

}  // namespace varnel
