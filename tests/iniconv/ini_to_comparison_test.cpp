/*
 * Pins down how ini values are written back into comparison text, and what stops a run.
 * mergeIniIntoComparisonText does the work in memory and gives an empty optional when there is
 * nothing to write or an ini value cannot be converted; iniToComparison does it on files, with
 * backup, lock, messages and counts. Several tests put both through the same input and want the
 * same text. The fixture writes a comparison file and an ini with two entries before each test,
 * which then changes what it needs and checks that a stopped run left the files alone.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "iniconv/ini_conversion.hpp"
#include "iniconv/ini_test_support.hpp"
#include "platform/files.hpp"
#include "support/temp_dir.hpp"

namespace varnel {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using testing::readBytes;
using testing::writeBytes;

// The output is built anew from the comparison lines: a blank line, the line itself, then the
// value or the line's own text. Ini entries are used in file order and not looked up. With keys
// 20, 10, 30 and offsets 10, 20, 30, offset 10 is below the waiting key 20 and keeps its text, 20
// takes b, and 30 passes over the 10 and takes c. A matched key stays current, so a second line
// with the same offset gets the value too.
TEST(MergeIniIntoComparisonText, GivesEachEntryTheValueOfItsKeyOrItsOwnText) {
    const std::string openSave = "\r\n100:Open\r\nOpen\r\n\r\n200:Save\r\nSave\r\n";
    // Three ascending offsets, enough to show a key that comes too late and offsets after the last
    // key.
    const std::string tens = "\r\n10:A\r\nA\r\n\r\n20:B\r\nB\r\n\r\n30:C\r\nC\r\n";
    // In the case beyond 32 bits, 4294967301 is 2^32 + 5, so a key cut to 32 bits would be taken
    // for the 5.
    const struct {
        const char* what;
        std::string comparison, ini, merged;
    } cases[] = {
        {"keys compare as numbers", openSave, "0100=打开\r\n", "\r\n100:Open\r\n打开\r\n\r\n200:Save\r\nSave\r\n"},
        {"a space before = is no entry; a space after it is part of the value", openSave, "100 = x\r\n200= y\r\n",
         "\r\n100:Open\r\nOpen\r\n\r\n200:Save\r\n y\r\n"},
        {"the value runs from the first =", "\r\n7:a\r\na\r\n", "7=a=b\r\n", "\r\n7:a\r\na=b\r\n"},
        {"an empty value is a translation", "\r\n7:a\r\na\r\n", "7=\r\n", "\r\n7:a\r\n\r\n"},
        {"without a key the original text replaces the old translation", "\r\n5:Open\r\n旧的\r\n", "6=x\r\n",
         "\r\n5:Open\r\nOpen\r\n"},
        {"two lines with one offset both get its value", "\r\n5:A\r\nA\r\n\r\n5:B\r\nB\r\n", "5=x\r\n",
         "\r\n5:A\r\nx\r\n\r\n5:B\r\nx\r\n"},
        {"of two entries with one key only the first is used", "\r\n5:A\r\nA\r\n", "5=first\r\n5=second\r\n",
         "\r\n5:A\r\nfirst\r\n"},
        {"keys out of order: a passed key is never used, a smaller offset keeps its text", tens,
         "20=b\r\n10=a\r\n30=c\r\n", "\r\n10:A\r\nA\r\n\r\n20:B\r\nb\r\n\r\n30:C\r\nc\r\n"},
        {"offsets beyond the last key keep their text", tens, "10=a\r\n",
         "\r\n10:A\r\na\r\n\r\n20:B\r\nB\r\n\r\n30:C\r\nC\r\n"},
        {"a prefixed line's old translation is dropped, the value takes its place",
         "\r\n300:10:30\r\n10:30\r\n\r\n400:Save\r\nSave\r\n",
         "300=\xCA\xAE\xB5\xE3\xB0\xEB\r\n400=\xB1\xA3\xB4\xE6\r\n",
         "\r\n300:10:30\r\n\xCA\xAE\xB5\xE3\xB0\xEB\r\n\r\n400:Save\r\n\xB1\xA3\xB4\xE6\r\n"},
        {"a prefixed line without a key gets its own text back", "\r\n300:10:30\r\n10:30\r\n\r\n400:Save\r\nSave\r\n",
         "400=保存\r\n", "\r\n300:10:30\r\n10:30\r\n\r\n400:Save\r\n保存\r\n"},
        {"lines that are not comparison lines do not survive", "header\r\n\r\n5:A\r\nold\r\nstray\r\n \r\n", "5=x\r\n",
         "\r\n5:A\r\nx\r\n"},
        {"sections and other ini lines are ignored, bare LF breaks too", "\r\n5:A\r\nA\r\n\r\n6:B\r\nB\r\n",
         "[Strings]\n; note\n5=x\n6=y", "\r\n5:A\r\nx\r\n\r\n6:B\r\ny\r\n"},
        {"offsets beyond 32 bits are told apart", "\r\n5:A\r\nA\r\n\r\n4294967301:B\r\nB\r\n",
         "5=x\r\n4294967301=y\r\n", "\r\n5:A\r\nx\r\n\r\n4294967301:B\r\ny\r\n"},
        {"a zero byte ends the ini text", "\r\n5:A\r\nA\r\n\r\n6:B\r\nB\r\n",
         "5=x\r\n\0"
         "6=y\r\n"s,
         "\r\n5:A\r\nx\r\n\r\n6:B\r\nB\r\n"},
    };
    for (const auto& c : cases) {
        RecordingRunHost host;
        const std::optional<std::string> merged = mergeIniIntoComparisonText(c.comparison, c.ini, host);
        // Has to be an ASSERT: the next line dereferences the optional, which is undefined when it
        // is empty.
        ASSERT_TRUE(merged.has_value()) << c.what;
        EXPECT_EQ(*merged, c.merged) << c.what;
    }
}

// to-ini exports the texts: a key left untranslated comes back with its own text and must not
// undo a translation the comparison file holds.
TEST(MergeIniIntoComparisonText, AnIniValueEqualToItsTextKeepsTheTranslationTheFileHolds) {
    const struct {
        const char* what;
        std::string comparison, ini, merged;
        std::int64_t kept, taken;
    } cases[] = {
        {"kept beside a translated key", "\r\n5:Open\r\n打开\r\n\r\n6:Save\r\nSave\r\n", "5=Open\r\n6=Sichern\r\n",
         "\r\n5:Open\r\n打开\r\n\r\n6:Save\r\nSichern\r\n", 1, 1},
        {"blank lines before the translation line", "\r\n5:Open\r\n\r\n\n打开\r\n", "5=Open\r\n",
         "\r\n5:Open\r\n打开\r\n", 1, 0},
        {"an untranslated entry takes the value", "\r\n5:Open\r\nOpen\r\n", "5=Open\r\n", "\r\n5:Open\r\nOpen\r\n", 0,
         1},
        {"a value that differs still replaces the translation", "\r\n5:Open\r\n打开\r\n", "5=Start\r\n",
         "\r\n5:Open\r\nStart\r\n", 0, 1},
        {"a prefixed line keeps its translation line", "\r\n300:10:30\r\n10:30 时\r\n\r\n400:A\r\nA\r\n",
         "300=10:30\r\n400=a\r\n", "\r\n300:10:30\r\n10:30 时\r\n\r\n400:A\r\na\r\n", 1, 1},
        {"a following comparison line is no translation", "\r\n5:Open\r\n6:Save\r\n保存\r\n", "5=Open\r\n",
         "\r\n5:Open\r\nOpen\r\n\r\n6:Save\r\nSave\r\n", 0, 1},
        {"a comparison line at the end has none", "\r\n5:Open", "5=Open\r\n", "\r\n5:Open\r\nOpen\r\n", 0, 1},
        {"a zero byte ends the text before it", "\r\n5:Open\r\n\0打开\r\n"s, "5=Open\r\n", "\r\n5:Open\r\nOpen\r\n", 0,
         1},
        {"an empty text: the line after the blank one", "\r\n5:\r\n\r\n译\r\n", "5=\r\n", "\r\n5:\r\n译\r\n", 1, 0},
        {"bare LF breaks", "\n5:Open\n打开\n", "5=Open\n", "\r\n5:Open\r\n打开\r\n", 1, 0},
    };
    for (const auto& c : cases) {
        RecordingRunHost host;
        const std::optional<std::string> merged = mergeIniIntoComparisonText(c.comparison, c.ini, host);
        ASSERT_TRUE(merged.has_value()) << c.what;
        EXPECT_EQ(*merged, c.merged) << c.what;

        // The file run gives the same and counts the kept translations apart from the values taken.
        testing::TempDir dir;
        const std::string comparison = (dir / "a.txt").string();
        const std::string ini = (dir / "a.ini").string();
        writeBytes(comparison, c.comparison);
        writeBytes(ini, c.ini);
        // The last assertions on `host` are not about its record, so one host can serve the memory
        // run and the file run.
        const RunOutcome outcome = iniToComparison(comparison, ini, false, host);
        ASSERT_TRUE(outcome.completed) << c.what;
        EXPECT_EQ(readBytes(comparison), c.merged) << c.what;
        EXPECT_EQ(outcome.counts.translationsKept, c.kept) << c.what;
        EXPECT_EQ(outcome.counts.iniValuesTaken, c.taken) << c.what;
    }
}

// In the fourth case nothing is an entry: key is no number, and the space before 5=x takes that
// line out. In the last one the zero byte ends the comparison text before its first line.
TEST(MergeIniIntoComparisonText, NothingToWriteWithoutComparisonLinesOrIniEntries) {
    const struct {
        std::string comparison, ini;
    } cases[] = {
        {"", "5=x\r\n"},
        {"just text\r\n", "5=x\r\n"},
        {"\r\n5:A\r\nA\r\n", ""},
        {"\r\n5:A\r\nA\r\n", "[Strings]\r\nkey=value\r\n 5=x\r\n"},
        {"\0\r\n5:A\r\nA\r\n"s, "5=x\r\n"},
    };
    for (const auto& c : cases) {
        RecordingRunHost host;
        EXPECT_FALSE(mergeIniIntoComparisonText(c.comparison, c.ini, host).has_value()) << c.comparison << c.ini;
        // With nothing to write the bar is not even sized.
        EXPECT_TRUE(host.progressMaximums.empty());
    }
}

TEST(MergeIniIntoComparisonText, CountsEveryComparisonLineOnTheProgressBarDroppedOnesIncluded) {
    RecordingRunHost host;
    // The 10:30 is dropped as the translation of 300:10:30 but still counts, which makes three.
    // The result is ignored because only the host's record matters here.
    mergeIniIntoComparisonText("\r\n300:10:30\r\n10:30\r\n\r\n400:Save\r\nSave\r\n", "400=保存\r\n", host);
    EXPECT_EQ(host.progressMaximums, std::vector<std::int64_t>{3});
    EXPECT_EQ(host.progressPosition, 3);
    EXPECT_EQ(host.eventsProcessed, 3);
}

// `backup` is built from `comparison` and both paths from `dir`, so the members have to stay in
// this order.
class IniToComparisonRun : public ::testing::Test {
protected:
    testing::TempDir dir;
    std::string comparison = (dir / "demo.exe.a.txt").string();
    std::string backup = comparison + ".BAK";
    std::string ini = (dir / "demo.exe.a.ini").string();
    // Tests compare the comparison file with this text to show that a stopped run did not touch
    // it, and the backup to show that it holds the state before the run.
    const std::string original = "\r\n100:Open\r\nOpen\r\n\r\n200:Save\r\nSave\r\n";
    testing::MessageMomentHost host;

    void SetUp() override {
        writeBytes(comparison, original);
        // These bytes have no byte order mark and also read as GBK, so they are not converted: the
        // tests expect them in the comparison file just as they stand here.
        writeBytes(ini, "100=打开\r\n200=保存\r\n");
    }
};

TEST_F(IniToComparisonRun, RewritesTheComparisonFileAfterBackingItUp) {
    host.record.tickStep = 250;
    const RunOutcome outcome = iniToComparison(comparison, ini, true, host);

    EXPECT_TRUE(outcome.completed);
    EXPECT_EQ(outcome.message, "写回Varnel对照文件完毕，共用时： 0.25 秒！");
    EXPECT_EQ(host.record.messages, std::vector<std::string>{outcome.message});
    EXPECT_EQ(readBytes(comparison), "\r\n100:Open\r\n打开\r\n\r\n200:Save\r\n保存\r\n");
    // The backup holds the text from before the rewrite, so it has to be made first.
    EXPECT_EQ(readBytes(backup), original);
    EXPECT_EQ(host.record.progressMaximums, std::vector<std::int64_t>{2});
    // Full while the message is shown, and reset to 0 by the end of the run.
    EXPECT_EQ(host.positionAtMessage, 2);
    EXPECT_EQ(host.record.progressPosition, 0);
    EXPECT_EQ(host.record.busyCursorChanges, (std::vector<bool>{true, false}));
}

TEST_F(IniToComparisonRun, FilesOfManyChunksGiveWhatTheirTextsGive) {
    const std::string text = testing::largeComparisonText(3);
    RecordingRunHost textHost;
    // The ini is made from the exported text, so its keys fit the comparison file; some entries
    // are then translated, dropped, doubled or moved, which sends the file run through the
    // out-of-order paths as well.
    const std::string iniText = testing::largeTranslatedIni(comparisonTextToIni(text, textHost), 5);
    const std::optional<std::string> expected = mergeIniIntoComparisonText(text, iniText, textHost);
    ASSERT_TRUE(expected.has_value());
    writeBytes(comparison, text);
    writeBytes(ini, iniText);

    EXPECT_TRUE(iniToComparison(comparison, ini, true, host).completed);
    EXPECT_TRUE(readBytes(comparison) == *expected);
    EXPECT_TRUE(readBytes(backup) == text);
    // The first maximum in `textHost` comes from the export and not from the merge. It fits all
    // the same, because both conversions count every comparison line of the same text, dropped
    // ones included.
    EXPECT_EQ(host.record.progressMaximums, std::vector<std::int64_t>{textHost.progressMaximums.at(0)});
    EXPECT_EQ(host.positionAtMessage, textHost.progressMaximums.at(0));
}

TEST_F(IniToComparisonRun, WhenNobodySeesTheBarItIsNeitherSizedNorMoved) {
    host.barSeen = false;

    EXPECT_TRUE(iniToComparison(comparison, ini, false, host).completed);
    EXPECT_EQ(readBytes(comparison), "\r\n100:Open\r\n打开\r\n\r\n200:Save\r\n保存\r\n");
    EXPECT_TRUE(host.record.progressMaximums.empty());
    // The message did appear, or this would still be -1.
    EXPECT_EQ(host.positionAtMessage, 0);
}

TEST_F(IniToComparisonRun, WithoutTheBackupOptionNoCopyIsMade) {
    EXPECT_TRUE(iniToComparison(comparison, ini, false, host).completed);
    EXPECT_FALSE(fs::exists(backup));
    EXPECT_EQ(readBytes(comparison), "\r\n100:Open\r\n打开\r\n\r\n200:Save\r\n保存\r\n");
}

TEST_F(IniToComparisonRun, AnIniWithoutEntriesLeavesTheFileAloneButTheBackupIsMade) {
    // A section header is content without an entry. Such a run completes and still makes the
    // backup, whereas an ini that is empty or blank stops the run.
    writeBytes(ini, "[Strings]\r\n");
    const RunOutcome outcome = iniToComparison(comparison, ini, true, host);
    EXPECT_TRUE(outcome.completed);
    EXPECT_EQ(readBytes(comparison), original);
    EXPECT_EQ(readBytes(backup), original);
}

// The checks come before the busy cursor and the backup, so a refused run leaves no trace but its
// one message. A folder given as the ini gets the same message as a file that does not exist, with
// the reason added below it.
TEST_F(IniToComparisonRun, RefusesMissingPathsAndAMissingIniBeforeTouchingAnything) {
    const struct {
        std::string comparison, ini, message;
    } cases[] = {
        {"", ini, "请先选择Varnel对照文件和已本地化的 ini 文件！"},
        {comparison, "", "请先选择Varnel对照文件和已本地化的 ini 文件！"},
        {comparison, (dir / "missing.ini").string(), "ini 文件不存在，请重新选择！"},
        {comparison, dir.path().string(),
         "ini 文件不存在，请重新选择！\r\n\r\n“" + dir.path().string() + "”是一个文件夹，不是文件。"},
    };
    for (const auto& c : cases) {
        testing::MessageMomentHost run;
        const RunOutcome outcome = iniToComparison(c.comparison, c.ini, true, run);
        EXPECT_FALSE(outcome.completed);
        EXPECT_EQ(run.record.messages, std::vector<std::string>{c.message}) << c.ini;
        EXPECT_TRUE(run.record.busyCursorChanges.empty());
        EXPECT_EQ(readBytes(comparison), original);
        EXPECT_FALSE(fs::exists(backup));
    }
}

TEST_F(IniToComparisonRun, AnUnreadableComparisonFileStopsTheRun) {
    const std::string missing = (dir / "missing.txt").string();
    const RunOutcome outcome = iniToComparison(missing, ini, true, host);
    EXPECT_FALSE(outcome.completed);
    EXPECT_EQ(outcome.message, "“" + missing + "”不存在。Varnel对照文件未作改动。");
    EXPECT_EQ(host.record.messages.size(), 1u);
    // The run must not create the comparison file it failed to read, nor a backup of it.
    EXPECT_FALSE(fs::exists(missing));
    EXPECT_FALSE(fs::exists(missing + ".BAK"));
}

TEST_F(IniToComparisonRun, AFailedBackupStopsTheRunBeforeTheFileIsRewritten) {
    fs::create_directory(backup);  // a folder in the backup's place cannot be replaced by a file
    // With a file inside, the folder cannot be cleared away by a plain remove either, so the
    // backup is sure to fail.
    writeBytes(fs::path(backup) / "keep", "x");
    const RunOutcome outcome = iniToComparison(comparison, ini, true, host);
    EXPECT_FALSE(outcome.completed);
    // Only the backup's path is looked for; the rest of the wording is left open here.
    EXPECT_NE(outcome.message.find(backup), std::string::npos) << outcome.message;
    EXPECT_EQ(host.record.messages.size(), 1u);
    EXPECT_EQ(readBytes(comparison), original);
}

TEST_F(IniToComparisonRun, AFailedWriteIsReportedNamingTheFileAndNeverAsCompleted) {
    // A name at the length limit: the file exists, but no temporary can be created beside it.
    const std::string longName = (dir / std::string(251, 'c')).string();
    // A name of 251 characters still fits the usual limit of 255, so this write works; a name more
    // than four characters longer does not fit.
    writeBytes(longName, original);
    // The backup is off, so that writing the comparison file is the step that fails.
    const RunOutcome outcome = iniToComparison(longName, ini, false, host);
    EXPECT_FALSE(outcome.completed);
    EXPECT_EQ(outcome.message, "写入“" + longName + "”失败！请检查磁盘空间和写入权限。");
    EXPECT_EQ(host.record.messages.size(), 1u);
    // The new text goes to a temporary first, so a failure there leaves the old content whole.
    EXPECT_EQ(readBytes(longName), original);
    EXPECT_EQ(host.record.busyCursorChanges, (std::vector<bool>{true, false}));
}

TEST_F(IniToComparisonRun, ASecondRunOnTheComparisonFileIsRefusedAndChangesNothing) {
    // With an earlier backup in place, the last check can tell that the refused run did not
    // overwrite it, although a backup was asked for.
    writeBytes(backup, "earlier backup");
    LockFailure failure = LockFailure::None;
    // The lock has to be held by a named variable that lives until the end of the test, so that
    // the run meets it.
    const std::optional<FileLock> otherRun = FileLock::acquire(comparison, failure);
    ASSERT_TRUE(otherRun);
    const RunOutcome outcome = iniToComparison(comparison, ini, true, host);
    EXPECT_FALSE(outcome.completed);
    EXPECT_EQ(outcome.stopReason, StopReason::FileBusy);
    EXPECT_EQ(outcome.message,
              "“" + comparison + "”正在被其它程序使用，请关闭它或等它结束后再试。Varnel对照文件未作改动。");
    EXPECT_EQ(readBytes(comparison), original);
    EXPECT_EQ(readBytes(backup), "earlier backup");
}

// Without a mark GBK is tried first. 打开 is six bytes in UTF-8 that also form three GBK pairs, so
// it passes unconverted. 半 is E5 8D 8A: the first two bytes pair up, but 8A is left with the CR or
// LF behind it, which cannot be the second byte of a pair, so the ini is read as UTF-8. A byte
// order mark settles it at once and has to be taken off, or the first key would not start with a
// digit.
TEST(MergeIniIntoComparisonText, AnIniInUtf8HasItsValuesConvertedToGbk) {
    const std::string comparison = "\r\n100:Open\r\nOpen\r\n\r\n200:Save\r\nSave\r\n";
    const std::string open = "\xB4\xF2\xBF\xAA";  // 打开 in GBK
    const std::string save = "\xB1\xA3\xB4\xE6";  // 保存
    const std::string half = "\xB0\xEB";          // 半
    const struct {
        const char* what;
        std::string ini, merged;
    } cases[] = {
        {"a byte order mark: UTF-8, and the first key is a key",
         "\xEF\xBB\xBF"
         "100=打开\r\n200=保存\r\n",
         "\r\n100:Open\r\n" + open + "\r\n\r\n200:Save\r\n" + save + "\r\n"},
        {"UTF-8 that is no GBK text, without a mark", "100=半\r\n200=Save\r\n",
         "\r\n100:Open\r\n" + half + "\r\n\r\n200:Save\r\nSave\r\n"},
        {"only values change: other lines and the keys stay", "; 注释\n[节]\n100=半\n",
         "\r\n100:Open\r\n" + half + "\r\n\r\n200:Save\r\nSave\r\n"},
        {"GBK bytes pass as they stand", "100=" + open + "\r\n",
         "\r\n100:Open\r\n" + open + "\r\n\r\n200:Save\r\nSave\r\n"},
        {"UTF-8 that also reads as GBK passes as it stands", "100=打开\r\n",
         "\r\n100:Open\r\n打开\r\n\r\n200:Save\r\nSave\r\n"},
    };
    for (const auto& c : cases) {
        RecordingRunHost host;
        const std::optional<std::string> merged = mergeIniIntoComparisonText(comparison, c.ini, host);
        ASSERT_TRUE(merged.has_value()) << c.what;
        EXPECT_EQ(*merged, c.merged) << c.what;
    }
}

TEST_F(IniToComparisonRun, AUtf8IniIsConvertedAndOneWithoutAGbkFormStopsNamingTheKey) {
    writeBytes(ini,
               "\xEF\xBB\xBF"
               "100=打开\r\n200=保存\r\n");
    RecordingRunHost memoryHost;
    // The expected text is computed from the fixture's own strings before the run rewrites the
    // comparison file.
    const std::optional<std::string> expected = mergeIniIntoComparisonText(original, readBytes(ini), memoryHost);
    ASSERT_TRUE(expected.has_value());
    EXPECT_TRUE(iniToComparison(comparison, ini, false, host).completed);
    EXPECT_EQ(readBytes(comparison), *expected);
    // Also spelled out as bytes, so that the test would notice if memory and file run were wrong
    // in the same way.
    EXPECT_EQ(readBytes(comparison), "\r\n100:Open\r\n\xB4\xF2\xBF\xAA\r\n\r\n200:Save\r\n\xB1\xA3\xB4\xE6\r\n");

    // An emoji has no GBK form.
    writeBytes(comparison, original);
    // The first value can be converted and the second cannot, so the message has to name key 200,
    // and the good first value must not reach the file.
    writeBytes(ini,
               "\xEF\xBB\xBF"
               "100=打开\r\n200=\xF0\x9F\x98\x80\r\n");
    testing::MessageMomentHost stopHost;
    const RunOutcome outcome = iniToComparison(comparison, ini, true, stopHost);
    EXPECT_FALSE(outcome.completed);
    EXPECT_NE(outcome.message.find("“200”"), std::string::npos) << outcome.message;
    EXPECT_NE(outcome.message.find("UTF-8"), std::string::npos) << outcome.message;
    EXPECT_EQ(readBytes(comparison), original);
    // A backup was asked for, yet none exists: the values are converted before the backup is made.
    EXPECT_FALSE(fs::exists(backup));
    // In memory this failure gives the same empty optional as having nothing to write; only the
    // file run tells the two apart, by its message.
    EXPECT_FALSE(mergeIniIntoComparisonText(original, readBytes(ini), memoryHost).has_value());
}

// Notepad's "Unicode" is UTF-16LE with a byte order mark; its "Unicode big endian" the same in
// the other byte order.
std::string utf16(std::u16string_view text, bool bigEndian) {
    // Neither mark contains a zero byte, so building the string from a plain literal keeps both
    // bytes.
    std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    // Works on code units and not on characters, so a surrogate goes through unpaired if the text
    // has it that way. The digit 1 is 0x0031 and becomes 31 00 in little endian, 00 31 in big
    // endian.
    for (const char16_t unit : text) {
        const char low = static_cast<char>(unit & 0xFF);
        const char high = static_cast<char>(unit >> 8);
        // The braces build a string of exactly two chars. Most ASCII text has a zero byte in every
        // unit, and appending through a char pointer would stop there.
        bytes += bigEndian ? std::string{high, low} : std::string{low, high};
    }
    return bytes;
}

TEST_F(IniToComparisonRun, AnIniInUtf16IsConvertedAndSaysHowItWasRead) {
    const std::string merged = "\r\n100:Open\r\n\xB4\xF2\xBF\xAA\r\n\r\n200:Save\r\n\xB1\xA3\xB4\xE6\r\n";
    // An empty `merged` marks a case that has to stop; its `reading` is not compared. The two
    // Chinese values have the same GBK form whichever encoding the ini came in, so four cases
    // share one expected text. The next one has no mark and reads both ways: it is taken as GBK,
    // its bytes stay, and the outcome reports CodePageNotUtf8.
    const struct {
        const char* what;
        std::string ini;
        std::string merged;  // empty: stops, nothing changed
        InputReading reading;
    } cases[] = {
        {"UTF-16LE", utf16(u"100=打开\r\n200=保存\r\n", false), merged, InputReading::Utf16},
        {"UTF-16BE", utf16(u"[Strings]\r\n100=打开\r\n200=保存", true), merged, InputReading::Utf16},
        {"UTF-8 with its mark",
         "\xEF\xBB\xBF"
         "100=打开\r\n200=保存\r\n",
         merged, InputReading::Utf8},
        {"GBK", "100=\xB4\xF2\xBF\xAA\r\n200=\xB1\xA3\xB4\xE6\r\n", merged, InputReading::AsWritten},
        {"reads as GBK and as UTF-8: GBK taken", "100=\xE6\x89\x93\xE5\xBC\x80\r\n",
         "\r\n100:Open\r\n\xE6\x89\x93\xE5\xBC\x80\r\n\r\n200:Save\r\nSave\r\n", InputReading::CodePageNotUtf8},
        {"UTF-16 with a character that GBK lacks", utf16(u"100=打开\r\n200=\U0001F600\r\n", false), "",
         InputReading::AsWritten},
        {"UTF-16 with a lone surrogate", utf16(u"100=\xD800x\r\n", false), "", InputReading::AsWritten},
    };
    for (const auto& c : cases) {
        // The case before may have rewritten the comparison file, so it is put back for each case.
        writeBytes(comparison, original);
        writeBytes(ini, c.ini);
        testing::MessageMomentHost run;
        const RunOutcome outcome = iniToComparison(comparison, ini, false, run);
        RecordingRunHost memoryHost;
        const std::optional<std::string> inMemory = mergeIniIntoComparisonText(original, c.ini, memoryHost);
        if (c.merged.empty()) {
            EXPECT_FALSE(outcome.completed) << c.what;
            EXPECT_EQ(outcome.stopReason, StopReason::InvalidContent) << c.what;
            EXPECT_NE(outcome.message.find("UTF-16"), std::string::npos) << outcome.message;
            EXPECT_EQ(readBytes(comparison), original) << c.what;
            EXPECT_FALSE(inMemory.has_value()) << c.what;
            // The checks below need a completed run and a filled optional.
            continue;
        }
        ASSERT_TRUE(outcome.completed) << c.what << ": " << outcome.message;
        EXPECT_EQ(readBytes(comparison), c.merged) << c.what;
        EXPECT_EQ(outcome.counts.inputReading, c.reading) << c.what;
        ASSERT_TRUE(inMemory.has_value()) << c.what;
        EXPECT_EQ(*inMemory, c.merged) << c.what;
    }
}

TEST_F(IniToComparisonRun, AnEmptyIniStopsAndChangesNothing) {
    writeBytes(backup, "earlier backup");
    // A byte order mark alone, spaces and line breaks all count as empty, in UTF-16 too. The s
    // suffix makes every element a std::string, as the braced list needs a single type.
    for (const std::string& empty : {""s, "\r\n  \r\n"s, "\xEF\xBB\xBF"s, "\xFF\xFE"s, utf16(u"\r\n", false)}) {
        writeBytes(ini, empty);
        testing::MessageMomentHost run;
        const RunOutcome outcome = iniToComparison(comparison, ini, true, run);
        // The size is printed because these contents would show nothing readable.
        EXPECT_FALSE(outcome.completed) << empty.size();
        EXPECT_EQ(outcome.stopReason, StopReason::InvalidContent);
        EXPECT_EQ(outcome.message, "ini 文件“" + ini + "”是空的，没有可写回的条目。Varnel对照文件未作改动。");
        EXPECT_EQ(run.record.messages.size(), 1u);
        EXPECT_EQ(readBytes(comparison), original);
        // Stops before the backup step, so the earlier copy survives.
        EXPECT_EQ(readBytes(backup), "earlier backup");
    }
}

TEST_F(IniToComparisonRun, AComparisonFileInUtf16StopsBothConversionsSayingHowToSaveIt) {
    // The second text has no byte order mark, so it has to be recognised by its zero bytes. The s
    // suffix keeps those in the string, and the literal is broken before the 1 because \0 followed
    // by 1 would read as a single octal escape.
    for (const std::string& file : {utf16(u"\r\n100:Open\r\nOpen\r\n", false),
                                    "\r\0\n\0"
                                    "1\0:\0O\0"s}) {
        writeBytes(comparison, file);
        // The pass before leaves an ini behind; without removing it the check that the export
        // created none would fail.
        fs::remove(ini);
        testing::MessageMomentHost toIni;
        const RunOutcome exported = comparisonToIni(comparison, ini, true, toIni);
        EXPECT_FALSE(exported.completed);
        EXPECT_EQ(exported.stopReason, StopReason::InvalidContent);
        EXPECT_EQ(exported.message, "Varnel对照文件“" + comparison +
                                        "”是 UTF-16（Unicode）编码，无法读取。请用记事本打开它，选择“另存为”，"
                                        "编码选“ANSI”，保存后再试。");
        EXPECT_FALSE(fs::exists(ini));

        // The ini is a good one here, so the comparison file alone is what stops the run.
        writeBytes(ini, "100=x\r\n");
        testing::MessageMomentHost fromIni;
        const RunOutcome merged = iniToComparison(comparison, ini, true, fromIni);
        EXPECT_FALSE(merged.completed);
        EXPECT_EQ(merged.message, exported.message);
        EXPECT_EQ(readBytes(comparison), file);
        EXPECT_FALSE(fs::exists(backup));
    }
}

// In the second case 50 is passed on the way to offset 100, 200 matches, 250 is passed at 300, and
// 400 and 500 are left over: one value taken, two own texts, four unused keys. In the third the
// 100 arrives after 200 and is unused as well as out of order. The repeated 100 of the last case
// is unused but not out of order, since equal keys do not go down.
TEST_F(IniToComparisonRun, TheOutcomeCountsTakenValuesOwnTextsAndUnusedKeys) {
    writeBytes(comparison, "\r\n100:A\r\nA\r\n\r\n200:B\r\nB\r\n\r\n300:C\r\nC\r\n");
    const struct {
        std::string ini;
        std::int64_t taken, own, unused;
        bool outOfOrder;
    } cases[] = {
        {"100=a\r\n300=c\r\n", 2, 1, 0, false},
        {"50=x\r\n200=b\r\n250=y\r\n400=z\r\n500=w\r\n", 1, 2, 4, false},
        {"200=b\r\n100=a\r\n300=c\r\n", 2, 1, 1, true},
        {"100=a\r\n100=again\r\n", 1, 2, 1, false},
    };
    for (const auto& c : cases) {
        writeBytes(ini, c.ini);
        testing::MessageMomentHost run;
        const RunOutcome outcome = iniToComparison(comparison, ini, false, run);
        ASSERT_TRUE(outcome.completed) << c.ini;
        EXPECT_EQ(outcome.counts.iniValuesTaken, c.taken) << c.ini;
        EXPECT_EQ(outcome.counts.ownTextsKept, c.own) << c.ini;
        EXPECT_EQ(outcome.counts.iniKeysUnused, c.unused) << c.ini;
        EXPECT_EQ(outcome.counts.iniKeysOutOfOrder, c.outOfOrder) << c.ini;
    }
}

TEST_F(IniToComparisonRun, KeptTranslationsAreCountedAndSurviveTheFilesChunkEdges) {
    // Short entries of three lines each: some chunk edge falls between a comparison line and its
    // translation line.
    std::string text;
    std::string exported;
    std::int64_t entries = 0;
    // Entries are laid out just as the merge writes them, with a blank line before each, so a run
    // that keeps every translation has to give back the same bytes.
    for (std::uint64_t offset = 4096; text.size() < (std::size_t{3} << 20); offset += 7, ++entries) {
        const std::string key = std::to_string(offset);
        text += "\r\n" + key + ":Text " + key + "\r\n译文 " + key + "\r\n";
        // Each value is the entry's own text, as in an export nobody has translated, so all
        // entries have to be kept and none taken.
        exported += key + "=Text " + key + "\r\n";
    }
    writeBytes(comparison, text);
    writeBytes(ini, exported);
    testing::MessageMomentHost run;
    const RunOutcome outcome = iniToComparison(comparison, ini, false, run);
    ASSERT_TRUE(outcome.completed);
    // A translation line lost at a chunk edge would lower this count and raise the values taken.
    EXPECT_EQ(outcome.counts.translationsKept, entries);
    EXPECT_EQ(outcome.counts.iniValuesTaken, 0);
    EXPECT_EQ(readBytes(comparison), text);
}

}  // namespace
}  // namespace varnel
