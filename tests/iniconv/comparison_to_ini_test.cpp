/*
 * Pins down how comparison text becomes ini text of offset=text lines, in memory and through
 * files. Tables of input and expected output drive comparisonTextToIni and derivedIniPath, while
 * the fixture tests run comparisonToIni on files in a temporary folder and read the ini back. For
 * large input the in-memory function supplies the text that the file run has to reproduce. What a
 * run says and shows is read from its host afterwards, so a run whose record is checked gets a
 * host that no other run has used.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "iniconv/ini_conversion.hpp"
#include "iniconv/ini_test_support.hpp"
#include "support/temp_dir.hpp"

namespace varnel {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using testing::readBytes;
using testing::writeBytes;

// One rule shapes much of this table: when the text after the first colon itself starts with
// digits and a colon, as in 300:10:30, the next comparison line is dropped as its translation. In
// 300:10:30, 半点, 400:Save, 500:Open the plain 半点 does not use up that drop, so 400 is lost and 500
// is converted. A text such as Time drops nothing, so the 12:00 below it becomes 12=00.
TEST(ComparisonTextToIni, TurnsComparisonLinesIntoOffsetEqualsTextLines) {
    const struct {
        const char* what;
        std::string comparison, ini;
    } cases[] = {
        {"leading zeros kept", "\r\n0100:Open\r\nOpen\r\n", "0100=Open\r\n"},
        {"only the first colon", "\r\n12:a:b=c\r\na:b=c\r\n", "12=a:b=c\r\n"},
        {"empty text", "\r\n12:\r\n\r\n", "12=\r\n"},
        {"escapes carried over", "\r\n5:C:\\\\dir\\t\"x\"\r\nC:\\\\dir\\t\"x\"\r\n", "5=C:\\\\dir\\t\"x\"\r\n"},
        {"GBK bytes carried over", "\r\n9:\xd6\xd0\xce\xc4\r\n\xd6\xd0\xce\xc4\r\n", "9=\xd6\xd0\xce\xc4\r\n"},
        {"the line after a prefixed line is its translation", "\r\n300:10:30\r\n10:30\r\n\r\n400:Save\r\nSave\r\n",
         "300=10:30\r\n400=Save\r\n"},
        {"two prefixed lines in a row: the second is skipped untested, the third converted",
         "\r\n1:2:a\r\n3:4:b\r\n5:c\r\n", "1=2:a\r\n5=c\r\n"},
        {"a prefixed line's plain translation makes the next entry the skipped one",
         "\r\n300:10:30\r\n半点\r\n\r\n400:Save\r\nSave\r\n\r\n500:Open\r\nOpen\r\n", "300=10:30\r\n500=Open\r\n"},
        {"a translation that looks like a comparison line is converted", "\r\n100:Time\r\n12:00\r\n",
         "100=Time\r\n12=00\r\n"},
        {"indented digits, headers and blank lines give nothing", " 12:a\r\n\t13:b\r\nheader\r\n\r\n:14\r\n14:c\r\n",
         "14=c\r\n"},
        {"bare LF breaks, a lone CR stays in the text, a last line without break", "1:a\rb\n2:c", "1=a\rb\r\n2=c\r\n"},
        {"a zero byte ends the text", "\r\n1:a\r\na\r\n\0\r\n2:b\r\nb\r\n"s, "1=a\r\n"},
        {"no comparison line", "hello\r\nworld\r\n", ""},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        RecordingRunHost host;
        EXPECT_EQ(comparisonTextToIni(c.comparison, host), c.ini) << c.what;
    }
}

TEST(ComparisonTextToIni, CountsEveryComparisonLineOnTheProgressBarSkippedOnesIncluded) {
    RecordingRunHost host;
    // Three lines count here: 300:10:30, 10:30 and 400:Save. The second is dropped from the ini
    // but still moves the bar, so the maximum is 3 although two ini lines come out.
    comparisonTextToIni("\r\n300:10:30\r\n10:30\r\n\r\n400:Save\r\nSave\r\n", host);
    EXPECT_EQ(host.progressMaximums, std::vector<std::int64_t>{3});
    EXPECT_EQ(host.progressPosition, 3);
    EXPECT_EQ(host.progressUpdates, 3);
    EXPECT_EQ(host.eventsProcessed, 3);

    RecordingRunHost idle;
    comparisonTextToIni("no entries\r\n", idle);
    // Without a comparison line the maximum is not set at all; a call with 0 would already leave
    // an element in this list.
    EXPECT_TRUE(idle.progressMaximums.empty());
}

// Only the very end of the path counts, and the dot belongs to it: a.txt.bak and a bare txt get
// .ini appended, while .txt alone turns into .ini.
TEST(DerivedIniPath, ReplacesAFinalTxtInAnyCaseOrAppendsIni) {
    const struct {
        std::string_view comparison, ini;
    } cases[] = {
        {"D:\\work\\demo.exe.a.txt", "D:\\work\\demo.exe.a.ini"},
        {"NOTES.TXT", "NOTES.ini"},
        {"/data/list.TxT", "/data/list.ini"},
        {".txt", ".ini"},
        {"demo.dat", "demo.dat.ini"},
        {"a.txt.bak", "a.txt.bak.ini"},
        {"list.ini", "list.ini.ini"},
        {"txt", "txt.ini"},
    };
    for (const auto& c : cases) EXPECT_EQ(derivedIniPath(c.comparison), c.ini) << c.comparison;
}

// GoogleTest builds a new fixture for each test, so folder and host start fresh. `dir` has to stay
// the first member, because the two paths are initialized from it in declaration order. Neither
// file exists until a test writes it.
class ComparisonToIniRun : public ::testing::Test {
protected:
    testing::TempDir dir;
    std::string comparison = (dir / "demo.exe.a.txt").string();
    std::string ini = (dir / "demo.exe.a.ini").string();
    testing::MessageMomentHost host;
};

TEST_F(ComparisonToIniRun, WritesTheIniAndReportsTheTimeWithTheBarFull) {
    writeBytes(comparison, "\r\n100:Open\r\nOpen\r\n\r\n300:10:30\r\n10:30\r\n\r\n400:Save\r\nSave\r\n");
    writeBytes(ini, "an older ini that is replaced");
    // The reported time comes from the host's tick count, so a step of 1500 makes the message say
    // exactly 1.5 秒 however long the run really takes.
    host.record.tickStep = 1500;

    const RunOutcome outcome = comparisonToIni(comparison, ini, host);

    EXPECT_TRUE(outcome.completed);
    EXPECT_EQ(outcome.message, "转为 ini 格式完毕，共用时： 1.5 秒！");
    EXPECT_EQ(host.record.messages, std::vector<std::string>{outcome.message});
    EXPECT_EQ(readBytes(ini), "100=Open\r\n300=10:30\r\n400=Save\r\n");
    // Four lines are counted for three ini lines, because the 10:30 below 300:10:30 is counted and
    // then dropped.
    EXPECT_EQ(host.record.progressMaximums, std::vector<std::int64_t>{4});
    // The bar has to be full while the message is up and back at 0 after the run; the final
    // position alone could not show the first half.
    EXPECT_EQ(host.positionAtMessage, 4);
    EXPECT_EQ(host.record.progressPosition, 0);
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ(host.record.busyCursorChanges, (std::vector<bool>{true, false}));
}

// The fixed seed makes the same text of more than 5 MiB on every run, so a failure at a chunk edge
// can be repeated.
TEST_F(ComparisonToIniRun, AFileOfManyChunksGivesWhatItsTextGives) {
    const std::string text = testing::largeComparisonText(7);
    writeBytes(comparison, text);
    RecordingRunHost textHost;
    const std::string expected = comparisonTextToIni(text, textHost);

    EXPECT_TRUE(comparisonToIni(comparison, ini, host).completed);
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing megabytes of text.
    EXPECT_TRUE(readBytes(ini) == expected);
    EXPECT_EQ(host.record.progressMaximums, textHost.progressMaximums);
    EXPECT_EQ(host.positionAtMessage, textHost.progressMaximums.at(0));
}

TEST_F(ComparisonToIniRun, WhenNobodySeesTheBarItIsNeitherSizedNorMoved) {
    const std::string text = testing::largeComparisonText(9);
    writeBytes(comparison, text);
    RecordingRunHost textHost;
    // Has to be set before the run, which learns through showsProgress whether anybody sees the
    // bar.
    host.barSeen = false;

    EXPECT_TRUE(comparisonToIni(comparison, ini, host).completed);
    EXPECT_TRUE(readBytes(ini) == comparisonTextToIni(text, textHost));
    EXPECT_TRUE(host.record.progressMaximums.empty());
    // The host starts with -1 here, so 0 also proves that a message appeared.
    EXPECT_EQ(host.positionAtMessage, 0);
}

// Finding nothing to convert is a completed run, not a failure: the old ini is replaced by an
// empty file.
TEST_F(ComparisonToIniRun, AFileWithoutComparisonLinesGivesAZeroByteIni) {
    for (const std::string_view content : {"", "\r\njust text\r\n"}) {
        writeBytes(comparison, content);
        writeBytes(ini, "old");
        testing::MessageMomentHost run;
        const RunOutcome outcome = comparisonToIni(comparison, ini, run);
        EXPECT_TRUE(outcome.completed) << outcome.message;
        EXPECT_TRUE(fs::exists(ini));
        EXPECT_EQ(readBytes(ini), "");
        EXPECT_TRUE(run.record.progressMaximums.empty());
    }
}

TEST_F(ComparisonToIniRun, RefusesMissingPathsAndAnIniThatIsTheComparisonFile) {
    const std::string original = "\r\n1:a\r\na\r\n";
    writeBytes(comparison, original);
    // A second name for the same file. Its path differs from `comparison`, so comparing path
    // strings would not catch it. The link can only be made once the comparison file has been
    // written.
    fs::create_hard_link(comparison, dir / "hard.txt");
    const struct {
        std::string comparison, ini, message;
    } cases[] = {
        {"", ini, "请先选择要转为 ini 格式的Varnel对照文件！"},
        {comparison, "", "请先选择转换后的 ini 文件！"},
        {comparison, comparison, "ini 文件不能与Varnel对照文件相同，请重新选择！"},
        {comparison, (dir / "." / "demo.exe.a.txt").string(), "ini 文件不能与Varnel对照文件相同，请重新选择！"},
        {comparison, (dir / "hard.txt").string(), "ini 文件不能与Varnel对照文件相同，请重新选择！"},
    };
    for (const auto& c : cases) {
        testing::MessageMomentHost run;
        const RunOutcome outcome = comparisonToIni(c.comparison, c.ini, run);
        EXPECT_FALSE(outcome.completed);
        EXPECT_EQ(run.record.messages, std::vector<std::string>{c.message}) << c.ini;
        // A refusal comes before the busy cursor is switched on, unlike the failures during a run
        // further down.
        EXPECT_TRUE(run.record.busyCursorChanges.empty());
        EXPECT_EQ(readBytes(comparison), original);
    }
}

TEST_F(ComparisonToIniRun, AnUnreadableComparisonFileStopsTheRunAndLeavesTheIniAlone) {
    writeBytes(ini, "translated work");
    const RunOutcome outcome = comparisonToIni((dir / "missing.txt").string(), ini, host);
    EXPECT_FALSE(outcome.completed);
    EXPECT_EQ(outcome.message, "“" + (dir / "missing.txt").string() + "”不存在。");
    // The second run gets its own host, so that `host` still holds just the first run's message
    // for the check below.
    testing::MessageMomentHost folderHost;
    EXPECT_EQ(comparisonToIni(dir.path().string(), ini, folderHost).message,
              "“" + dir.path().string() + "”是一个文件夹，不是文件。");
    EXPECT_EQ(host.record.messages, std::vector<std::string>{outcome.message});
    EXPECT_EQ(readBytes(ini), "translated work");
    // This failure happens with the busy cursor already on, so the run has to switch it off again
    // on its way out.
    EXPECT_EQ(host.record.busyCursorChanges, (std::vector<bool>{true, false}));
}

TEST_F(ComparisonToIniRun, AFailedWriteIsReportedNamingTheIniAndNeverAsCompleted) {
    writeBytes(comparison, "\r\n1:a\r\na\r\n");
    const std::string unreachable = (dir / "no-such-folder" / "demo.ini").string();
    const RunOutcome outcome = comparisonToIni(comparison, unreachable, host);
    EXPECT_FALSE(outcome.completed);
    // What is missing is the folder.
    EXPECT_EQ(outcome.message, "“" + (dir / "no-such-folder").string() + "”不存在。ini 文件未作改动。");
    EXPECT_EQ(host.record.messages.size(), 1u);
    // The bar goes back to 0 after a failed run as well.
    EXPECT_EQ(host.record.progressPosition, 0);
    EXPECT_EQ(host.record.busyCursorChanges, (std::vector<bool>{true, false}));
}

// A copy is made only if the backup is asked for and the old ini differs from what the conversion
// writes. The second case starts with exactly the new content and goes on with 300=More, so a
// comparison that stops at the end of the new text would wrongly find no difference.
TEST_F(ComparisonToIniRun, ATranslatedIniIsKeptAsBakWhenAsked) {
    const std::string text = "\r\n100:Open\r\nOpen\r\n\r\n200:Save\r\nSave\r\n";
    const std::string fresh = "100=Open\r\n200=Save\r\n";
    writeBytes(comparison, text);
    const std::string bak = ini + ".BAK";
    const struct {
        const char* what;
        std::string old;
        bool backupOriginal;
        bool kept;
    } cases[] = {
        {"a translated value: kept", "100=Open\r\n200=\xB1\xA3\xB4\xE6\r\n", true, true},
        {"longer than the new ini: kept", fresh + "300=More\r\n", true, true},
        {"what the conversion writes anyway: no copy", fresh, true, false},
        {"backup off: no copy", "100=\xB4\xF2\xBF\xAA\r\n", false, false},
    };
    for (const auto& c : cases) {
        // Clears the copy left by the case before, which would otherwise satisfy the check for
        // this one. With no such file fs::remove just returns false.
        fs::remove(bak);
        writeBytes(ini, c.old);
        testing::MessageMomentHost run;
        const RunOutcome outcome = comparisonToIni(comparison, ini, c.backupOriginal, run);
        EXPECT_TRUE(outcome.completed) << c.what;
        EXPECT_EQ(readBytes(ini), fresh) << c.what;
        EXPECT_EQ(fs::exists(bak), c.kept) << c.what;
        EXPECT_EQ(outcome.counts.oldFileKept, c.kept) << c.what;
        // Checks both directions at once: the sentence about the copy has to follow the time when
        // a copy was kept, and has to be absent when it was not.
        EXPECT_EQ(outcome.message.ends_with(" 秒！\n被替换的原有文件已备份为“" + bak + "”。"), c.kept)
            << outcome.message;
        if (c.kept) {
            EXPECT_EQ(readBytes(bak), c.old) << c.what;
        }
    }
    // No old ini: nothing to keep.
    fs::remove(ini);
    fs::remove(bak);
    testing::MessageMomentHost run;
    EXPECT_TRUE(comparisonToIni(comparison, ini, true, run).completed);
    EXPECT_FALSE(fs::exists(bak));
}

}  // namespace
}  // namespace varnel
