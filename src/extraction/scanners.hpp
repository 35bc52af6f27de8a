#pragma once

#include "extraction/extraction_options.hpp"
#include "extraction/piece_scan.hpp"
#include "format/comparison_file.hpp"
#include "platform/files.hpp"
#include "run/run_host.hpp"

namespace varnel {

// One scanner per search mode. Each writes its entries in ascending offset order through the
// writer and drives the host's progress bar; none shows a message or finishes the writer
// (the extraction run does both). Each returns false when it could not read the whole program
// file (it would not open again, a read failed, it could not be mapped): its entries then cover
// part of the file at most, and the run must stop.

// "ASCII[全部]": every run of qualifying characters that stands right before a zero byte. A file
// larger than `pieceSize` is scanned in pieces on several threads, each opening the file at
// `programPath`; the entries and progress steps do not depend on it.
[[nodiscard]] bool scanAsciiAll(const ExtractionOptions& options, InputFile& program, ComparisonWriter& writer,
                                RunHost& host, std::uint64_t pieceSize = defaultPieceSize);

// "ASCII[VA]" and "UniCode[VA]": the strings that 32-bit addresses inside the image point to,
// at the file offsets the section table gives them; in a 64-bit image (optional-header magic
// 0x20B) 64-bit addresses and the targets of RIP-relative leas in code. Closes the program file after the pointer
// pass and reads the strings from the file at `programPath`, forward through a buffer of
// `windowSize` bytes (it grows while one string is longer); the entries do not depend on it.
// The pointer pass of a file larger than `pieceSize` is scanned in pieces on several threads;
// the entries and the progress steps do not depend on it.
[[nodiscard]] bool scanVa(const ExtractionOptions& options, InputFile& program, ComparisonWriter& writer, RunHost& host,
                          std::size_t windowSize = std::size_t{1} << 20, std::uint64_t pieceSize = defaultPieceSize);

// "UniCode[全部]": every run of convertible UTF-16LE units that ends at a pair of zero bytes.
// Reads the file at `programPath` forward through a buffer of `windowSize` bytes (it grows
// while one candidate is longer); a small buffer stays in the processor's cache and costs fewer
// page faults to set up. A file larger than `pieceSize` is scanned in pieces on several threads.
// The entries and progress steps depend on neither size.
[[nodiscard]] bool scanUnicodeAll(const ExtractionOptions& options, ComparisonWriter& writer, RunHost& host,
                                  std::size_t windowSize = std::size_t{1} << 18,
                                  std::uint64_t pieceSize = defaultPieceSize);

// The two whole-file scans above run their tuned form (blocks, pieces on several threads, the
// vector kernels) in a build with the vector kernels; without them (VARNEL_SIMD=OFF), their plain
// twins: the file read whole and walked by the rule, byte by byte (extraction/reference/). The
// entries and progress steps are the same; the tests compare the two.
[[nodiscard]] bool scanAsciiAllTuned(const ExtractionOptions& options, InputFile& program, ComparisonWriter& writer,
                                     RunHost& host, std::uint64_t pieceSize = defaultPieceSize);
[[nodiscard]] bool scanAsciiAllPlainly(const ExtractionOptions& options, InputFile& program, ComparisonWriter& writer,
                                       RunHost& host);
[[nodiscard]] bool scanUnicodeAllTuned(const ExtractionOptions& options, ComparisonWriter& writer, RunHost& host,
                                       std::size_t windowSize = std::size_t{1} << 18,
                                       std::uint64_t pieceSize = defaultPieceSize);
[[nodiscard]] bool scanUnicodeAllPlainly(const ExtractionOptions& options, ComparisonWriter& writer, RunHost& host);

// "Delphi字串": constant strings behind a reference count of -1 and a length.
[[nodiscard]] bool scanDelphiStrings(const ExtractionOptions& options, ComparisonWriter& writer, RunHost& host);

// "VB字串": UTF-16LE constant strings behind a 32-bit byte count.
[[nodiscard]] bool scanVbStrings(const ExtractionOptions& options, ComparisonWriter& writer, RunHost& host);

}  // namespace varnel
