#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace varnel {

// A constant string found in the image: its first character's offset and its byte length.
struct StringRecord {
    std::int64_t start = 0;
    std::int64_t length = 0;
};

// Every Delphi constant-string header (FF FF FF FF, 32-bit length n, n characters, a zero
// byte) whose stored length matches the distance to the first zero byte, in ascending order.
// After each FF FF FF FF the search resumes right behind it, so overlapping runs of FF are
// examined too; it ends at the first header whose characters reach the end without a zero.
std::vector<StringRecord> findDelphiStrings(std::string_view image);

}  // namespace varnel
