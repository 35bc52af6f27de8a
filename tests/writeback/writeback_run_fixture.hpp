#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "extraction/extraction_run.hpp"
#include "platform/files.hpp"
#include "support/recording_run_host.hpp"
#include "support/temp_dir.hpp"
#include "writeback/safety_copies.hpp"
#include "writeback/writeback_run.hpp"

namespace varnel {

// One comparison entry: the offset line, then its translation.
inline std::string entry(std::uint64_t offset, std::string_view original, std::string_view translation) {
    return "\r\n" + std::to_string(offset) + ":" + std::string(original) + "\r\n" + std::string(translation) + "\r\n";
}

// The over-long report's line under an entry, in code page 936: "可用 R 字节，译文 S 字节，超出 E 字节".
inline std::string roomLine(std::uint64_t room, std::uint64_t size) {
    return "\xBF\xC9\xD3\xC3 " + std::to_string(room) + " \xD7\xD6\xBD\xDA\xA3\xAC\xD2\xEB\xCE\xC4 " +
           std::to_string(size) + " \xD7\xD6\xBD\xDA\xA3\xAC\xB3\xAC\xB3\xF6 " + std::to_string(size - room) +
           " \xD7\xD6\xBD\xDA\r\n";
}

// A program, its comparison file and the copies a write-back makes, in a fresh folder.
class WriteBackRunTest : public ::testing::Test {
protected:
    WriteBackOptions options() const {
        WriteBackOptions o;
        o.programPath = program;
        o.comparisonPath = comparison;
        o.undoCopyPath = undo;
        return o;
    }
    RunOutcome run(const WriteBackOptions& o) { return runWriteBack(o, host); }
    std::string undoCopy() const { return testing::readBytes(undo); }

    testing::TempDir dir;
    std::string program = pathToUtf8(dir / "demo.exe");
    std::string comparison = pathToUtf8(dir / "demo.exe.a.txt");
    std::string backup = program + ".BAK";
    std::string report = comparison + "_超长字串.txt";
    std::filesystem::path undo = *undoCopyPath();
    RecordingRunHost host;
};

// "ASCII[全部]" with GBK and the window's minimum lengths: the extraction the write-back tests
// translate from.
inline ExtractionRequest gbkAsciiAllRequest(const std::string& program, const std::string& comparison) {
    ExtractionRequest request;
    request.options.programPath = program;
    request.options.comparisonPath = comparison;
    request.options.searchMode = SearchMode::AsciiAll;
    request.options.nonVaMode = true;
    request.boxes.gbk = true;
    const EncodingSettings settings = deriveEncodingSettings(request.boxes, 2, 2);
    request.options.textScope = settings.textScope;
    request.options.multiByteClass = settings.multiByteClass;
    request.options.minLength = settings.minLength;
    return request;
}

}  // namespace varnel
