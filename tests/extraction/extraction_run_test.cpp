/*
 * Runs complete extractions through runExtraction on small programs written to a fresh folder,
 * then checks what is left behind: the outcome, its message and the bytes on disk. The fixture
 * supplies the paths, the request and a recording host; a test writes its program and, where one
 * matters, an older comparison file before it starts the run. The tests of refused runs share one
 * rule: a run that stops does not alter the comparison file. The last test needs no run and gives
 * hand-made headers to isPeFile directly.
 */
#include "extraction/extraction_run.hpp"

#include <gtest/gtest.h>

#include "extraction/extraction_run_fixture.hpp"
#include "pe/pe_layout.hpp"
#include "platform/files.hpp"
#include "support/recording_run_host.hpp"
#include "support/temp_dir.hpp"

namespace varnel {
namespace {

using testing::bytes;

// The first two requests each break a later rule as well as the one reported, so the message that
// comes back shows the order: paths, then encoding boxes, then opening the program.
TEST_F(ExtractionRunTest, ChecksComeInTheirFixedOrder) {
    ExtractionRequest r = request();
    r.options.programPath.clear();
    r.options.comparisonPath.clear();
    r.boxes = {false, false, false, false};
    EXPECT_FALSE(runExtraction(r, host).completed);
    EXPECT_EQ(host.messages, std::vector<std::string>{"请先选择程序文件和要保存的Varnel文件！"});

    // The paths are filled in again, but the program has not been written yet. Getting the message
    // about the boxes therefore also shows that they are checked before the program is opened.
    r = request();
    r.boxes = {false, false, false, false};
    EXPECT_EQ(runExtraction(r, host).message, "请先选择编码类型！");

    const RunOutcome missing = runExtraction(request(), host);
    EXPECT_FALSE(missing.completed);
    const std::string readFailed =
        "读取“" + program.string() + "”失败！请检查文件是否正在被其它程序使用，并且共享方式设置为“禁止读”。";
    EXPECT_EQ(missing.message, readFailed + "\r\n\r\n“" + program.string() + "”不存在。");
    // A run that cannot read its program must not leave an empty comparison file behind.
    EXPECT_FALSE(std::filesystem::exists(comparison));

    // A folder in place of the program says so, after the same message.
    std::filesystem::create_directory(program);
    EXPECT_EQ(runExtraction(request(), host).message,
              readFailed + "\r\n\r\n“" + program.string() + "”是一个文件夹，不是文件。");
    EXPECT_FALSE(std::filesystem::exists(comparison));
}

TEST_F(ExtractionRunTest, VaModeRefusesANonPeFileAndLeavesTheComparisonFile) {
    // The explicit length of 15 keeps the zero byte; a std::string built from the literal alone
    // would stop before it.
    testing::writeBytes(program, std::string("just some text\0", 15));
    testing::writeBytes(comparison, "previous entries");
    const RunOutcome outcome = runExtraction(request(SearchMode::AsciiVa), host);
    EXPECT_FALSE(outcome.completed);
    EXPECT_EQ(outcome.message, "此文件非 PE 格式，无法使用“VA方式”查找字串！");
    EXPECT_EQ(testing::readBytes(comparison), "previous entries");

    // The program is the same, so only the search mode can account for the different result.
    const RunOutcome whole = runExtraction(request(SearchMode::AsciiAll), host);
    EXPECT_TRUE(whole.completed) << "the whole-file mode makes no PE test";
}

TEST_F(ExtractionRunTest, LockedComparisonFileIsRefusedUntouched) {
    testing::writeBytes(program, std::string("Hello\0", 6));
    testing::writeBytes(comparison, "earlier run");
    // Holds the lock across the run below, as another extraction in progress would. Its commit
    // must still succeed afterwards, which shows that the refused run did not disturb the pending
    // output.
    auto firstRun = LockedOutputFile::createLocked(comparison);
    ASSERT_TRUE(firstRun);
    ASSERT_TRUE(firstRun->write("first run"));
    const RunOutcome outcome = runExtraction(request(), host);
    EXPECT_EQ(outcome.stopReason, StopReason::FileBusy);
    EXPECT_EQ(outcome.message, " 请检查文件“" + comparison.string() +
                                   "”是否正在被其它程序使用，并且共享方式设置为“禁止写”。\r\n\r\n“" +
                                   comparison.string() + "”正在被其它程序使用，请关闭它或等它结束后再试。");
    ASSERT_TRUE(firstRun->commit());
    EXPECT_EQ(testing::readBytes(comparison), "first run");
}

TEST_F(ExtractionRunTest, RunFrameShowsTheCompletionMessageAndResets) {
    testing::writeBytes(program, std::string("Hello\0world\0", 12));
    // The host's clock is simulated, so the elapsed time is exact: a step of 500 appears as 0.5
    // seconds in the message.
    host.tickStep = 500;
    const RunOutcome outcome = runExtraction(request(), host);
    EXPECT_TRUE(outcome.completed);
    EXPECT_EQ(outcome.message, "查找 ASCII 字串完毕，共用时: 0.5 秒!");
    EXPECT_EQ(host.messages.back(), outcome.message);
    EXPECT_EQ(host.busyCursorChanges, (std::vector<bool>{true, false}));
    EXPECT_EQ(host.progressPosition, 0);
    // An entry is an empty line, the offset with the text, and a second copy of the text for the
    // translator to replace. "Hello" and its zero byte fill offsets 0 to 5, so "world" is found at
    // 6.
    EXPECT_EQ(testing::readBytes(comparison), "\r\n0:Hello\r\nHello\r\n\r\n6:world\r\nworld\r\n");
}

TEST_F(ExtractionRunTest, AComparisonFileWithTranslationsIsKeptAsBakWhenAsked) {
    testing::writeBytes(program, std::string("Hello\0world\0", 12));
    const std::string fresh = "\r\n0:Hello\r\nHello\r\n\r\n6:world\r\nworld\r\n";
    // Differs from the fresh file only in the line below "6:world", which no longer repeats its
    // text. That difference is what counts as a translation.
    const std::string translated = "\r\n0:Hello\r\nHello\r\n\r\n6:world\r\n\xCA\xC0\xBD\xE7\r\n";
    const std::filesystem::path bak = comparison.string() + ".BAK";
    std::string manyEntries;  // more than one read of the old file
    while (manyEntries.size() < 400000) manyEntries += fresh;
    // The column old is the comparison file before the run, and kept says whether a .BAK must
    // exist after it. The case edited by hand lacks the first empty line, has one bare line feed
    // and no final line end, yet its translation must still be noticed.
    const struct {
        const char* what;
        std::string old;
        bool backupOriginal;
        bool kept;
    } cases[] = {
        {"a translation differs from its text: kept", translated, true, true},
        {"no translations: replaced without a copy", fresh, true, false},
        {"backup off: replaced without a copy", translated, false, false},
        {"a translation after many entries: kept", manyEntries + translated, true, true},
        {"many entries, no translations: replaced", manyEntries, true, false},
        {"edited by hand, a translation: kept", "0:Hello\r\nHello\n\r\n6:world\r\nWelt", true, true},
        {"a translation after a zero byte, where the text ends: replaced", fresh + '\0' + translated, true, false},
    };
    for (const auto& c : cases) {
        // A copy left by the previous case would make the existence check below pass or fail for
        // the wrong reason.
        std::filesystem::remove(bak);
        testing::writeBytes(comparison, c.old);
        ExtractionRequest r = request();
        r.backupOriginal = c.backupOriginal;
        const RunOutcome outcome = runExtraction(r, host);
        EXPECT_TRUE(outcome.completed) << c.what;
        EXPECT_EQ(outcome.counts.entriesWritten, 2) << c.what;
        // Old entries are never merged: whatever the file held before, the result depends on the
        // program alone.
        EXPECT_EQ(testing::readBytes(comparison), fresh) << c.what;
        EXPECT_EQ(std::filesystem::exists(bak), c.kept) << c.what;
        // The message says so after its own words.
        EXPECT_EQ(outcome.counts.oldFileKept, c.kept) << c.what;
        // Comparing with c.kept tests both directions at once: the backup sentence must be there
        // when a copy was made and absent when none was.
        EXPECT_EQ(outcome.message.ends_with(" 秒!\n被替换的原有文件已备份为“" + bak.string() + "”。"), c.kept)
            << outcome.message;
        if (c.kept) {
            EXPECT_EQ(testing::readBytes(bak), c.old);
        } else {
            EXPECT_TRUE(outcome.message.ends_with(" 秒!")) << outcome.message;
        }
    }
}

// The copy is made once the scan is done; when it cannot be made, the run stops with its message
// and the comparison file keeps its translations.
TEST_F(ExtractionRunTest, ABackupThatCannotBeWrittenStopsTheRunAndChangesNothing) {
    testing::writeBytes(program, std::string("Hello\0world\0", 12));
    const std::string translated = "\r\n0:Hello\r\nHello\r\n\r\n6:world\r\n\xCA\xC0\xBD\xE7\r\n";
    // The old file has to hold a translation; without one no copy would be attempted and the run
    // would complete.
    testing::writeBytes(comparison, translated);
    std::filesystem::create_directory(comparison.string() + ".BAK");  // a folder where the copy would go
    ExtractionRequest r = request();
    r.backupOriginal = true;
    const RunOutcome outcome = runExtraction(r, host);
    EXPECT_FALSE(outcome.completed);
    EXPECT_EQ(outcome.stopReason, StopReason::BackupFailed);
    EXPECT_EQ(outcome.message, "写入备份文件“" + comparison.string() + ".BAK”失败！Varnel对照文件未作改动。");
    EXPECT_EQ(testing::readBytes(comparison), translated);
    EXPECT_TRUE(std::filesystem::is_directory(comparison.string() + ".BAK"));
    // The new file, written in full by then, is not left behind beside them.
    const auto entries = std::filesystem::directory_iterator(comparison.parent_path());
    // The three entries are the program, the comparison file and the .BAK folder; a leftover
    // output file would make a fourth.
    EXPECT_EQ(std::distance(std::filesystem::begin(entries), std::filesystem::end(entries)), 3);
}

TEST(IsPeFile, SignatureAtTheOffsetStoredAt60) {
    testing::TempDir dir;
    std::string pe(256, '\0');
    pe[0] = 'M';
    pe[1] = 'Z';
    // The offset is stored little-endian in bytes 60 to 63. With the other three bytes zero it
    // reads 0x80, or 128, which is where the signature goes.
    pe[60] = static_cast<char>(0x80);
    pe.replace(0x80, 4, std::string("PE\0\0", 4));
    struct Case {
        std::string file;
        bool expected;
    };
    std::string beyond = pe;
    beyond[61] = 0x10;  // e_lfanew = 0x1080, past the end
    std::string badSignature = pe;
    // Hits the first of the two zero bytes after "PE", so matching the two letters alone is not
    // enough.
    badSignature[0x82] = 'X';
    // Keeps 130 bytes: "PE" at 128 and 129 is still there, but the two zero bytes that complete
    // the signature are cut off.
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
