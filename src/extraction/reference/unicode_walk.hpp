#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "extraction/extraction_options.hpp"
#include "format/comparison_file.hpp"

// The plain twin of the "UniCode[全部]" scanner: the rule walked as it reads, unit by unit over
// the whole file, without windows, pieces, tables of units or vector kernels. A build without the
// vector kernels runs it in their place; the tests hold the tuned scanner to it.
namespace varnel::reference {

// The text of one candidate (its bytes up to the pair of zero bytes that ends it, and the extra
// zero byte of a last unit whose high byte is zero): walked unit by unit from its first byte,
// restarting one byte further on at every unit that does not convert; the trailing run of units
// that convert. `start` moves to the run's first byte; empty when there is none.
std::string convertUnicodeCandidatePlainly(std::string_view candidate, std::uint64_t& start,
                                           const ExtractionOptions& options);

// Every candidate of `file` in order, and the entries of those that give text to `entries`.
// `candidateEnds`, when given, gets the offset of each candidate's pair of zero bytes, in order:
// the progress bar moves by them.
void walkUnicodeAll(std::string_view file, const ExtractionOptions& options, EntryBuffer& entries,
                    std::vector<std::uint64_t>* candidateEnds = nullptr);

}  // namespace varnel::reference
