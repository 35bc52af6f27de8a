#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "extraction/extraction_options.hpp"

// The tuned "ASCII[全部]" scan (scanAsciiAll in scanners.hpp); its plain twin, the rule walked byte
// by byte, is reference::walkAsciiAll (extraction/reference/ascii_walk.hpp).
namespace varnel {

// The trailing run of qualifying characters of one zero-terminated segment, walked from the
// segment's first byte: printable ASCII, and in the Mixed scope the double-byte characters of
// the class (their 0x5C trail bytes protected). `segment` is modified in place for the
// protection; `offset` moves to the run's first byte. Empty when the segment ends in a byte
// that does not qualify.
std::string_view extractTrailingRun(std::string& segment, std::uint64_t& offset, const ExtractionOptions& options);

}  // namespace varnel
