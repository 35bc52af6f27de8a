#pragma once

#include "extraction/extraction_options.hpp"
#include "format/comparison_file.hpp"
#include "platform/files.hpp"
#include "platform/run_host.hpp"

namespace varnel {

// One scanner per search mode. Each writes its entries in ascending offset order through the
// writer and drives the host's progress bar; none shows a message or finishes the writer
// (the extraction run does both).

// "ASCII[全部]": every run of qualifying characters that stands right before a zero byte.
void scanAsciiAll(const ExtractionOptions& options, InputFile& program, ComparisonWriter& writer,
                  RunHost& host);

}  // namespace varnel
