#pragma once

#include <string>

#include "extraction/extraction_options.hpp"
#include "format/comparison_file.hpp"
#include "run/result.hpp"
#include "run/run_host.hpp"

namespace varnel {

// "资源字串" and ".NET字串": the texts that the program's own structures locate (the resource
// tree, the metadata's user-string heap), read from the whole file at `options.programPath` and
// written in the structures' order. The value is a note for the completion message (empty when
// there is nothing to say); a program whose structures cannot be read stops the run.
Result<std::string> scanResourceTexts(const ExtractionOptions& options, ComparisonWriter& writer, RunHost& host);
Result<std::string> scanDotNetStrings(const ExtractionOptions& options, ComparisonWriter& writer, RunHost& host);

}  // namespace varnel
