#pragma once

#include <string_view>
#include <vector>

#include "extraction/delphi_scanner.hpp"
#include "extraction/extraction_options.hpp"

namespace varnel {

// Every VB constant string (a byte count below 65536 whose upper half is zero, that many bytes
// of UTF-16LE text not starting with zero, then a zero unit that is also the first zero pair
// after the text, or its second byte) in ascending order. The count is found from the zero
// pair of its upper half: three zeros in a row mean a one-byte count before them. The search
// resumes at each examined text's first byte. The text-start test depends on the scope.
std::vector<StringRecord> findVbStrings(std::string_view image, TextScope scope);

}  // namespace varnel
