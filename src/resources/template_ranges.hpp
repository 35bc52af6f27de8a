#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace varnel {

struct ByteRange {
    std::uint64_t begin = 0, end = 0;  // [begin, end) in the file
};

// Where the program's MENU and DIALOG resources lie in the file, in ascending order and apart
// (ranges that share bytes are merged): templates
// read field after field, where a zero ends a text and the next field starts behind it. Empty
// for a file that is not a PE program or whose resource tree cannot be read.
std::vector<ByteRange> menuAndDialogRanges(std::string_view file);

// Whether `offset` lies inside one of the ascending, disjoint `ranges`.
bool insideAny(const std::vector<ByteRange>& ranges, std::uint64_t offset);

}  // namespace varnel
