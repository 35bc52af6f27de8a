#include "writeback/check_run.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "extraction/extraction_run.hpp"
#include "format/entry_reader.hpp"
#include "platform/code_page_936.hpp"
#include "run/summaries.hpp"
#include "writeback/overlong_report.hpp"
#include "writeback/test_files.hpp"
#include "writeback/write_forms.hpp"
#include "writeback/writeback_plan.hpp"
#include "writeback/writeback_run_fixture.hpp"

namespace varnel {
namespace {

using namespace std::string_literals;
using ::testing::HasSubstr;
using varnel::testing::readBytes;
using varnel::testing::writeBytes;

class CheckRunTest : public WriteBackRunTest {
protected:
    std::string checkReport = comparison + "_检查报告.txt";
};

TEST_F(CheckRunTest, FindsTheSwappedConversionsAndWritesNothingButItsReport) {
    const std::string original = "xx\0Processed %d records in %s\n\0\0\0&Open\0\0Cancel\0X"s;
    writeBytes(program, original);
    const std::string swapped = "\xD2\xD1\xB4\xA6\xC0\xED %s \xD6\xD0\xB5\xC4 %d \xCC\xF5\xBC\xC7\xC2\xBC\\n";
    writeBytes(comparison, entry(3, "Processed %d records in %s\\n", swapped) + entry(33, "&Open", "&Open it") +
                               entry(40, "Cancel", "C:\\temp\\new"));
    const RunOutcome outcome = runCheck(options(), host);
    ASSERT_TRUE(outcome.completed) << outcome.message;
    EXPECT_EQ(outcome.counts.entriesWithErrors, 1);
    EXPECT_EQ(outcome.counts.entriesWithWarnings, 1);
    EXPECT_EQ(outcome.counts.entriesOverlong, 2);
    EXPECT_EQ(outcome.counts.translationsWritten, 1);
    EXPECT_THAT(outcome.message, HasSubstr("“demo.exe.a.txt_检查报告.txt”"));

    EXPECT_EQ(readBytes(program), original);
    EXPECT_EQ(testing::namesIn(dir.path()),
              (std::vector<std::string>{"demo.exe", "demo.exe.a.txt", "demo.exe.a.txt_检查报告.txt"}));
    const std::string text = readBytes(pathFromUtf8(checkReport));
    EXPECT_TRUE(text.starts_with("\xEF\xBB\xBF"));
    EXPECT_THAT(text, HasSubstr("3:Processed %d records in %s\\n\r\n"));
    EXPECT_THAT(text, HasSubstr("错误：格式符不一致：原文 %d %s（整数、字串），译文 %s %d（字串、整数）"));
    // "&Open" may take one of the two zero bytes after it: the other ends the text.
    EXPECT_THAT(text, HasSubstr("33:&Open\r\n&Open it\r\n可用 6 字节，译文 8 字节，超出 2 字节\r\n超长："));
    EXPECT_THAT(text, HasSubstr("警告：译文中有原文没有的转义 \\t \\n"));
}

TEST_F(CheckRunTest, StrictWriteBackStopsAtTheFirstErrorAndWritesNothing) {
    const std::string original = "ab\0%s=%d\0"s;
    writeBytes(program, original);
    writeBytes(comparison, entry(0, "ab", "cd") + entry(3, "%s=%d", "%d=%s"));
    WriteBackOptions strict = options();
    strict.strict = true;
    const RunOutcome stopped = run(strict);
    EXPECT_FALSE(stopped.completed);
    EXPECT_THAT(stopped.message, HasSubstr("3:%s=%d"));
    EXPECT_EQ(readBytes(program), original);
    EXPECT_EQ(testing::namesIn(dir.path()), (std::vector<std::string>{"demo.exe", "demo.exe.a.txt"}));

    // Without it the entry is written as it stands, and the summary names it first.
    const RunOutcome written = run(options());
    ASSERT_TRUE(written.completed) << written.message;
    EXPECT_EQ(written.counts.entriesWithErrors, 1);
    EXPECT_TRUE(writeBackSummary(written.counts).starts_with("格式符不一致 1 个，程序可能崩溃"))
        << writeBackSummary(written.counts);
    EXPECT_EQ(readBytes(program), "cd\0%d=%s\0"s);
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string readProgram(const std::filesystem::path& path) {
    return std::filesystem::is_regular_file(path) ? readBytes(path) : std::string();
}

// The check's room for every entry is what the write-back does with it: a translation that fits
// is written in place, one that does not is in the over-long report with the same figures, and
// one the check says a new section takes is moved there.
TEST_F(CheckRunTest, TheRoomOfEveryEntryIsWhatTheWriteBackDoes) {
    const std::vector<std::filesystem::path> programs = {
        std::filesystem::path(VARNEL_FIXTURES_DIR) / "strings_demo.exe",
        std::filesystem::path(VARNEL_FIXTURES_DIR) / "strings_demo64.exe",
        "/usr/share/nsis/Stubs/zlib-x86-ansi",
        "/usr/share/nsis/Stubs/lzma-amd64-unicode",
    };
    struct Setting {
        const char* name;
        bool borrow, relocate;
    };
    for (const std::filesystem::path& source : programs) {
        const std::string bytes = readProgram(source);
        if (bytes.empty()) continue;  // the nsis stubs are not on every machine
        for (const Setting setting : {Setting{"Borrowing", true, false}, Setting{"NoBorrowing", false, false},
                                      Setting{"Relocating", true, true}}) {
            SCOPED_TRACE(source.string() + " " + setting.name);
            writeBytes(program, bytes);
            const ExtractionRequest request = gbkAsciiAllRequest(program, comparison);
            ASSERT_TRUE(runExtraction(request, host).completed);
            // "Q", or lengthened by 1 to 8 bytes: some fit, some borrow, some do not fit.
            std::string translated;
            std::size_t k = 0;
            const std::string extracted = readBytes(pathFromUtf8(comparison));
            for (const ComparisonEntry& found : readComparisonEntries(extracted)) {
                const std::size_t longer = k++ % 9;
                translated += entry(std::stoull(std::string(found.offsetText)), found.originalText,
                                    longer == 0 ? "Q" : std::string(found.originalText) + std::string(longer, 'Q'));
            }
            writeBytes(comparison, translated);

            WriteBackOptions o = options();
            o.borrowZeroBytes = setting.borrow;
            o.relocateOverlong = setting.relocate;
            o.backupOriginal = false;
            o.makeUndoCopy = false;
            // What the plan found, kept past it: Windows replaces no file while the plan maps it.
            struct Seen {
                std::string at, original, translation;
                std::uint64_t room, size;
                bool overlong, relocated;
            };
            std::vector<Seen> seen;
            std::size_t relocated = 0;
            {
                const auto plan = std::make_unique<WriteBackPlan>();
                ASSERT_TRUE(planWriteBack(o, pathFromUtf8(program), false, host, {.keepEntries = true}, *plan).ok());
                for (const PlannedEntry& e : plan->entries)
                    seen.push_back({std::string(e.offsetText), std::string(e.originalText),
                                    std::string(e.translationText), e.room, e.size, e.overlong, e.relocated});
                relocated = plan->relocated;
            }
            ASSERT_TRUE(runCheck(o, host).completed);
            const std::string checkText = readBytes(pathFromUtf8(checkReport));
            ASSERT_TRUE(run(o).completed);
            const std::string written = readBytes(pathFromUtf8(program));
            const std::string overlong = readProgram(pathFromUtf8(report));
            ASSERT_GT(seen.size(), 5u);
            std::size_t fitting = 0, over = 0;
            for (const Seen& e : seen) {
                const std::string& at = e.at;
                const std::string block = "\r\n" + at + ":" + e.original + "\r\n" + e.translation + "\r\n";
                const std::string shown = "\r\n" + at + ":" + codePage936ToUtf8(e.original) + "\r\n" +
                                          codePage936ToUtf8(e.translation) + "\r\n" + roomText(e.room, e.size) + "\r\n";
                EXPECT_TRUE(contains(checkText, shown)) << at;
                EXPECT_EQ(e.overlong, e.size > e.room) << at;
                const std::string form = writeForm(e.translation, WriteMode::Ascii);
                if (!e.overlong) {
                    ++fitting;
                    EXPECT_EQ(written.substr(std::stoull(at), form.size()), form) << at;
                } else if (e.relocated) {
                    EXPECT_TRUE(contains(overlong, "\xC6\xAB\xD2\xC6 " + at + " ")) << at;  // "偏移 N → 地址"
                } else {
                    ++over;
                    EXPECT_TRUE(contains(overlong, block + roomLine(e.room, e.size))) << at;
                }
            }
            EXPECT_GT(fitting, 0u);
            EXPECT_GT(over + relocated, 0u);
        }
    }
}

}  // namespace
}  // namespace varnel
