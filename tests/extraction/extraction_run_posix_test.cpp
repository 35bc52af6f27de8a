// Extraction runs against read errors and full disks, which only POSIX can make on demand.
#include <gtest/gtest.h>

#include "extraction/extraction_run_fixture.hpp"
#include "platform/files.hpp"
#include "support/file_size_limit.hpp"

namespace varnel {
namespace {

// Files that open as regular files but fail to read: /proc/self/mem gives EIO on its first page,
// and a sysfs attribute reads but cannot be mapped. A scan that ended there has seen none of the
// program; it must stop, not complete with an empty or partial comparison file.
const char* unmappableFile() {
    for (const char* path : {"/sys/kernel/mm/transparent_hugepage/enabled", "/sys/kernel/profiling", "/sys/power/state",
                             "/sys/kernel/kexec_loaded"})
        if (std::filesystem::is_regular_file(path) && !MappedFile::open(path)) return path;
    return nullptr;
}

TEST_F(ExtractionRunTest, EveryModeStopsOnAReadErrorAndLeavesTheComparisonFile) {
    struct Case {
        SearchMode mode;
        const char* program;
    };
    const char* unmappable = unmappableFile();
    for (const Case& c : {Case{SearchMode::AsciiVa, "/proc/self/mem"}, Case{SearchMode::UnicodeVa, "/proc/self/mem"},
                          Case{SearchMode::AsciiAll, "/proc/self/mem"}, Case{SearchMode::UnicodeAll, "/proc/self/mem"},
                          Case{SearchMode::DelphiString, unmappable}, Case{SearchMode::VbString, unmappable}}) {
        if (!c.program) continue;  // no unmappable file on this system
        SCOPED_TRACE(std::string(searchModeKindWord(c.mode)) + " " + c.program);
        testing::writeBytes(comparison, "previous entries");
        ExtractionRequest r = request(c.mode);
        r.options.programPath = c.program;
        const RunOutcome outcome = runExtraction(r, host);
        EXPECT_FALSE(outcome.completed);
        EXPECT_EQ(outcome.stopReason, StopReason::ReadFailed);
        EXPECT_NE(outcome.message.find(c.program), std::string::npos);
        EXPECT_EQ(testing::readBytes(comparison), "previous entries");
        EXPECT_EQ(host.progressPosition, 0);
    }
}

TEST_F(ExtractionRunTest, AFailedWriteLeavesTheOldComparisonFileAndItsOldBackup) {
    std::string bytes;
    // Less than the writer flushes at once: the write fails only when the file is completed.
    for (int k = 0; k < 200; ++k) bytes += "a string of the program" + std::to_string(k) + '\0';
    testing::writeBytes(program, bytes);
    const std::string translated = "\r\n0:Hello\r\n\xCA\xC0\xBD\xE7\r\n";
    const std::filesystem::path bak = comparison.string() + ".BAK";
    testing::writeBytes(comparison, translated);
    testing::writeBytes(bak, "the previous backup");
    ExtractionRequest r = request();
    r.backupOriginal = true;
    RunOutcome outcome;
    {
        const testing::FileSizeLimit limit(4096);
        outcome = runExtraction(r, host);
    }
    EXPECT_FALSE(outcome.completed);
    EXPECT_EQ(outcome.message, "写入“" + comparison.string() + "”失败！请检查磁盘空间和写入权限。");
    EXPECT_EQ(testing::readBytes(comparison), translated);
    EXPECT_EQ(testing::readBytes(bak), "the previous backup");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(comparison.parent_path()),
                            std::filesystem::directory_iterator()),
              3);
}

}  // namespace
}  // namespace varnel
