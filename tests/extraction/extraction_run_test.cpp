#include "extraction/extraction_run.hpp"

#include <gtest/gtest.h>

#include "platform/files.hpp"
#include "support/file_size_limit.hpp"
#include "support/recording_run_host.hpp"
#include "support/temp_dir.hpp"

namespace varnel {
namespace {

using testing::bytes;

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

TEST_F(ExtractionRunTest, ChecksComeInTheirFixedOrder) {
    ExtractionRequest r = request();
    r.options.programPath.clear();
    r.options.comparisonPath.clear();
    r.boxes = {false, false, false, false};
    EXPECT_FALSE(runExtraction(r, host).completed);
    EXPECT_EQ(host.messages, std::vector<std::string>{"请先选择程序文件和要保存的Varnel文件！"});

    r = request();
    r.boxes = {false, false, false, false};
    EXPECT_EQ(runExtraction(r, host).message, "请先选择编码类型！");

    const RunOutcome missing = runExtraction(request(), host);
    EXPECT_FALSE(missing.completed);
    const std::string readFailed =
        "读取“" + program.string() + "”失败！请检查文件是否正在被其它程序使用，并且共享方式设置为“禁止读”。";
    EXPECT_EQ(missing.message, readFailed + "\r\n\r\n文件不存在。");
    EXPECT_FALSE(std::filesystem::exists(comparison));

    // A folder in place of the program says so, after the same message.
    std::filesystem::create_directory(program);
    EXPECT_EQ(runExtraction(request(), host).message, readFailed + "\r\n\r\n这是一个文件夹，不是文件。");
    EXPECT_FALSE(std::filesystem::exists(comparison));
}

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

TEST_F(ExtractionRunTest, VaModeRefusesANonPeFileAndLeavesTheComparisonFile) {
    testing::writeBytes(program, std::string("just some text\0", 15));
    testing::writeBytes(comparison, "previous entries");
    const RunOutcome outcome = runExtraction(request(SearchMode::AsciiVa), host);
    EXPECT_FALSE(outcome.completed);
    EXPECT_EQ(outcome.message, "此文件非 PE 格式，无法使用“VA方式”查找字串！");
    EXPECT_EQ(testing::readBytes(comparison), "previous entries");

    const RunOutcome whole = runExtraction(request(SearchMode::AsciiAll), host);
    EXPECT_TRUE(whole.completed) << "the whole-file mode makes no PE test";
}

TEST_F(ExtractionRunTest, LockedComparisonFileIsRefusedUntouched) {
    testing::writeBytes(program, std::string("Hello\0", 6));
    testing::writeBytes(comparison, "earlier run");
    auto firstRun = LockedOutputFile::createLocked(comparison);
    ASSERT_TRUE(firstRun);
    ASSERT_TRUE(firstRun->write("first run"));
    const RunOutcome outcome = runExtraction(request(), host);
    EXPECT_EQ(outcome.message,
              " 请检查文件“" + comparison.string() + "”是否正在被其它程序使用，并且共享方式设置为“禁止写”。");
    ASSERT_TRUE(firstRun->commit());
    EXPECT_EQ(testing::readBytes(comparison), "first run");
}

TEST_F(ExtractionRunTest, RunFrameShowsTheCompletionMessageAndResets) {
    testing::writeBytes(program, std::string("Hello\0world\0", 12));
    host.tickStep = 500;
    const RunOutcome outcome = runExtraction(request(), host);
    EXPECT_TRUE(outcome.completed);
    EXPECT_EQ(outcome.message, "查找 ASCII 字串完毕，共用时: 0.5 秒!");
    EXPECT_EQ(host.messages.back(), outcome.message);
    EXPECT_EQ(host.busyCursorChanges, (std::vector<bool>{true, false}));
    EXPECT_EQ(host.progressPosition, 0);
    EXPECT_EQ(testing::readBytes(comparison), "\r\n0:Hello\r\nHello\r\n\r\n6:world\r\nworld\r\n");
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

TEST_F(ExtractionRunTest, AComparisonFileWithTranslationsIsKeptAsBakWhenAsked) {
    testing::writeBytes(program, std::string("Hello\0world\0", 12));
    const std::string fresh = "\r\n0:Hello\r\nHello\r\n\r\n6:world\r\nworld\r\n";
    const std::string translated = "\r\n0:Hello\r\nHello\r\n\r\n6:world\r\n\xCA\xC0\xBD\xE7\r\n";
    const std::filesystem::path bak = comparison.string() + ".BAK";
    const struct {
        const char* what;
        std::string old;
        bool backupOriginal;
        bool kept;
    } cases[] = {
        {"a translation differs from its text: kept", translated, true, true},
        {"no translations: replaced without a copy", fresh, true, false},
        {"backup off: replaced without a copy", translated, false, false},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(bak);
        testing::writeBytes(comparison, c.old);
        ExtractionRequest r = request();
        r.backupOriginal = c.backupOriginal;
        const RunOutcome outcome = runExtraction(r, host);
        EXPECT_TRUE(outcome.completed) << c.what;
        EXPECT_EQ(outcome.counts.entriesWritten, 2) << c.what;
        EXPECT_EQ(testing::readBytes(comparison), fresh) << c.what;
        EXPECT_EQ(std::filesystem::exists(bak), c.kept) << c.what;
        if (c.kept) {
            EXPECT_EQ(testing::readBytes(bak), c.old);
        }
    }
}

TEST(IsPeFile, SignatureAtTheOffsetStoredAt60) {
    testing::TempDir dir;
    std::string pe(256, '\0');
    pe[0] = 'M';
    pe[1] = 'Z';
    pe[60] = static_cast<char>(0x80);
    pe.replace(0x80, 4, std::string("PE\0\0", 4));
    struct Case {
        std::string file;
        bool expected;
    };
    std::string beyond = pe;
    beyond[61] = 0x10;  // e_lfanew = 0x1080, past the end
    std::string badSignature = pe;
    badSignature[0x82] = 'X';
    std::string truncated = pe.substr(0, 0x82);
    const Case cases[] = {
        {pe, true},    {beyond, false}, {badSignature, false},        {truncated, false},
        {"MZ", false}, {"", false},     {"ZM" + pe.substr(2), false},
    };
    for (const Case& c : cases) {
        testing::writeBytes(dir / "f", c.file);
        auto file = InputFile::open(dir / "f");
        ASSERT_TRUE(file);
        EXPECT_EQ(isPeFile(*file), c.expected) << c.file.size();
    }
}

}  // namespace
}  // namespace varnel
