#pragma once

#include <filesystem>

#include "extraction/extraction_run.hpp"
#include "support/recording_run_host.hpp"
#include "support/temp_dir.hpp"

namespace varnel {

// A program and its comparison file in a fresh folder, and a request for them.
class ExtractionRunTest : public ::testing::Test {
protected:
    ExtractionRequest request(SearchMode mode = SearchMode::AsciiAll) {
        ExtractionRequest r;
        r.options.programPath = program.string();
        r.options.comparisonPath = comparison.string();
        r.options.searchMode = mode;
        r.options.nonVaMode = !isVaMode(mode);
        return r;
    }
    testing::TempDir dir;
    std::filesystem::path program = dir / "demo.exe";
    std::filesystem::path comparison = dir / "demo.exe.a.txt";
    RecordingRunHost host;
};

}  // namespace varnel
