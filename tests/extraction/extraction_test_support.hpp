#pragma once

#include <string>

#include "extraction/extraction_run.hpp"
#include "platform/recording_run_host.hpp"
#include "support/temp_dir.hpp"

namespace varnel::testing {

// Runs one extraction of `program` with `options` (paths filled in) and returns the comparison
// file's bytes; the host keeps the messages.
inline std::string extractBytes(const std::string& program, ExtractionOptions options, RecordingRunHost& host,
                                EncodingBoxes boxes = {}) {
    TempDir dir;
    options.programPath = (dir / "program.bin").string();
    options.comparisonPath = (dir / "program.bin.a.txt").string();
    options.nonVaMode = !isVaMode(options.searchMode);
    writeBytes(options.programPath, program);
    runExtraction({options, boxes}, host);
    return readBytes(options.comparisonPath);
}

inline std::string extractBytes(const std::string& program, const ExtractionOptions& options) {
    RecordingRunHost host;
    return extractBytes(program, options, host);
}

}  // namespace varnel::testing
