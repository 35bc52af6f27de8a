#pragma once

#include "extraction/extraction_options.hpp"
#include "platform/files.hpp"
#include "run/run_host.hpp"

namespace varnel {

// What the "查找字串" button hands over: the options and the state of the four encoding boxes.
struct ExtractionRequest {
    ExtractionOptions options;
    EncodingBoxes boxes;
    // "备份原文件(&B)": an existing comparison file that holds translations is kept as
    // comparison path + ".BAK" before it is replaced.
    bool backupOriginal = false;
};

// Checks the request in its fixed order, opens both files, runs the scanner of the search mode
// inside the run frame and shows exactly one message.
RunOutcome runExtraction(const ExtractionRequest& request, RunHost& host);

}  // namespace varnel
