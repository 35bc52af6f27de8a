#include <gtest/gtest.h>

#include <string>

#include "writeback/writeback_run.hpp"
#include "writeback/writeback_run_fixture.hpp"

namespace varnel {
namespace {

using namespace std::string_literals;
using testing::readBytes;
using testing::writeBytes;

// Notepad saves a comparison file in UTF-8 once Chinese is typed into it: its translations are
// written in GBK all the same, or the run stops before the program is touched.
TEST_F(WriteBackRunTest, AComparisonFileInUtf8IsWrittenInGbkAndOneInUtf16Stops) {
    const std::string programBytes = "Open file\0\0\0\0\0\0\0"s;
    const std::string zhong = "\xD6\xD0";  // 中 in GBK
    const struct {
        const char* what;
        std::string comparison;
        std::string written;  // the program's first bytes; empty when the run stops
        InputReading reading;
        std::string stopWords;
    } cases[] = {
        {"the mark", "\xEF\xBB\xBF" + entry(0, "Open file", "中"), zhong + "\0\0\0\0\0\0\0"s, InputReading::Utf8, ""},
        {"UTF-8 that is no GBK", entry(0, "Open file", "中"), zhong + "\0\0\0\0\0\0\0"s, InputReading::Utf8, ""},
        {"reads both ways: taken as GBK", entry(0, "Open file", "打开"), "打开\0\0\0"s, InputReading::CodePageNotUtf8,
         ""},
        {"GBK", entry(0, "Open file", zhong), zhong + "\0\0\0\0\0\0\0"s, InputReading::AsWritten, ""},
        {"a character without a GBK form", "\xEF\xBB\xBF" + entry(0, "Open file", "\xF0\x9F\x98\x80"), "",
         InputReading::AsWritten, "偏移 0 的条目"},
        {"UTF-16 with its mark", "\xFF\xFE\r\0\n\0000\0:\0"s, "", InputReading::AsWritten, "另存为"},
        {"UTF-16 without a mark", "\r\0\n\0000\0:\0O\0"s, "", InputReading::AsWritten, "另存为"},
    };
    for (const auto& c : cases) {
        writeBytes(program, programBytes);
        writeBytes(comparison, c.comparison);
        RecordingRunHost caseHost;
        WriteBackOptions o = options();
        o.backupOriginal = false;
        const RunOutcome outcome = runWriteBack(o, caseHost);
        if (c.written.empty()) {
            EXPECT_FALSE(outcome.completed) << c.what;
            EXPECT_EQ(outcome.stopReason, StopReason::InvalidContent) << c.what;
            EXPECT_NE(outcome.message.find(c.stopWords), std::string::npos) << outcome.message;
            EXPECT_EQ(readBytes(program), programBytes) << c.what;
            continue;
        }
        ASSERT_TRUE(outcome.completed) << c.what << ": " << outcome.message;
        EXPECT_EQ(readBytes(program).substr(0, c.written.size()), c.written) << c.what;
        EXPECT_EQ(outcome.counts.inputReading, c.reading) << c.what;
    }
}

}  // namespace
}  // namespace varnel
