#pragma once

#include <string_view>

#include "extraction/extraction_options.hpp"
#include "format/comparison_file.hpp"

// The plain twin of the "ASCII[全部]" scanner: the rule walked as it reads, byte by byte over the
// whole file, without blocks, pieces or vector kernels. A build without the vector kernels runs
// it in their place; the tests hold the tuned scanner to it.
namespace varnel::reference {

// Every zero-terminated segment of `file`, walked from its first byte, and the run of
// qualifying characters at its end: printable ASCII, and in the Mixed scope the double-byte
// characters of the class (their 0x5C trail bytes protected). The entries go to `entries` in
// file order; text after the last zero byte gives none.
void walkAsciiAll(std::string_view file, const ExtractionOptions& options, EntryBuffer& entries);

}  // namespace varnel::reference
