#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "extraction/extraction_options.hpp"

// The tuned "UniCode[全部]" scan (scanUnicodeAll in scanners.hpp); its plain twin, the rule walked
// unit by unit, is reference::walkUnicodeAll (extraction/reference/unicode_walk.hpp).
namespace varnel {

// The trailing run of convertible UTF-16LE units of a "UniCode[全部]" candidate, converted to
// code page 936 (0x5C trail bytes protected). The walk goes unit by unit from the first byte and
// restarts one byte further on at every unit that does not convert, so it may change alignment.
// On success `start` moves to the run's first byte; empty means no entry. With EnglishOnly only
// ASCII units convert, and a single byte left over at the end gives nothing; with Mixed a last
// odd byte is dropped when it is zero and gives nothing otherwise.
// The tuned conversion the scan runs, for the tests to hold to the plain twin's
// (reference::convertUnicodeCandidatePlainly).
std::string convertUnicodeCandidate(std::string_view candidate, std::uint64_t& start, const ExtractionOptions& options);

}  // namespace varnel
