#include "writeback/writeback_run.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "extraction/extraction_run.hpp"
#include "format/entry_reader.hpp"
#include "platform/files.hpp"
#include "support/environment.hpp"
#include "support/recording_run_host.hpp"
#include "support/temp_dir.hpp"
#include "writeback/safety_copies.hpp"
#include "writeback/test_files.hpp"
#include "writeback/writeback_run_fixture.hpp"

namespace varnel {
namespace {

using namespace std::string_literals;
using ::testing::HasSubstr;
using varnel::testing::bytes;
using varnel::testing::readBytes;
using varnel::testing::TempDir;
using varnel::testing::writeBytes;

// The messages are compared as whole strings in UTF-8, so a change of wording in the run has to be
// made here too.
const std::string asciiMismatch =
    "上面对照行文本与程序文件实际位置处字串不符，如强行回写翻译行文本可能会导致程序出错，故回写操作已被中止。"
    "请验证要回写的Varnel文件的正确性。";
const std::string unicodeMismatch =
    "上面对照行文本转为 UniCode 与程序文件实际位置处 UniCode 字串不符，如强行回写翻译行文本可能会导致程序出错，"
    "故回写操作已被中止。请验证要回写的Varnel文件的正确性。";
const std::string utf8Note = "此Varnel文件似乎是 UTF-8 编码；请以 ANSI（GBK）编码保存后再回写。";
const std::string missingTranslation =
    "上面对照文本行的后面缺少翻译文本行，如强行回写则会导致程序出错，故回写操作已被中止。请检验上述提示处。";
// Includes the elapsed time, so it matches only a run that reports 0 seconds.
const std::string noOverlong = "写回程序文件完毕，共用时： 0 秒！\r\n\r\nVarnel文件中未发现超长字串。";

// Good for ASCII only, as each character just gets a zero high byte. The two-byte terminator is
// included: "ab" gives a 0 b 0 0 0, six bytes.
std::string utf16(std::string_view ascii) {
    std::string units;
    for (const char c : ascii) units += {c, '\0'};
    return units + std::string(2, '\0');
}

// Builds a program file piece by piece and remembers where each string went.
struct ProgramBuilder {
    std::string bytes;
    std::uint64_t put(std::string_view piece) {
        // Taken before the piece is added, so it is the offset of the piece's first byte. Pieces
        // bring their own zero bytes; nothing is added here.
        const std::uint64_t offset = bytes.size();
        bytes += piece;
        return offset;
    }
    // Holds no zero byte, so the zeros a string can borrow end where this begins.
    void junk() { bytes += "\x01\x02\x03\x04"; }
};

TEST_F(WriteBackRunTest, InputChecksStopInTheirOrder) {
    writeBytes(program, "abc");
    struct Case {
        std::string programPath, comparisonPath, comparisonBytes, message;
    };
    // A complete entry except that its lines end in LF alone, which the format check refuses.
    const std::string lfOnly = "\n0:abc\nxyz\n";
    const Case cases[] = {
        {"", comparison, "", "请先选择程序文件和已本地化的Varnel对照文件！"},
        {program, "", "", "请先选择程序文件和已本地化的Varnel对照文件！"},
        {program, comparison + ".missing", "", "Varnel对照文件不存在！请重新选择。"},
        {program, comparison, lfOnly, "请验证Varnel对照文件格式的正确性！"},
        {program, comparison, "\r\n0:abc", "请验证Varnel对照文件格式的正确性！"},
    };
    for (const Case& c : cases) {
        // Written for each row, also where the options name another path or none, so an earlier
        // check has to be the one that stops the run.
        writeBytes(comparison, c.comparisonBytes);
        RecordingRunHost caseHost;
        WriteBackOptions o = options();
        o.programPath = c.programPath;
        o.comparisonPath = c.comparisonPath;
        const RunOutcome outcome = runWriteBack(o, caseHost);
        EXPECT_FALSE(outcome.completed);
        EXPECT_EQ(caseHost.messages, std::vector<std::string>{c.message});
        // A run may stop before it ever sets the busy cursor, but once set, the cursor must be
        // switched off again.
        EXPECT_TRUE(caseHost.busyCursorChanges.empty() || !caseHost.busyCursorChanges.back());
    }
    EXPECT_EQ(readBytes(program), "abc");
    EXPECT_FALSE(fileExists(backup));
}

TEST_F(WriteBackRunTest, AMismatchOnTheTenthEntryLeavesEveryFileAsItWas) {
    ProgramBuilder builder;
    std::string entries;
    // Each string takes 8 bytes, four letters and four zeros, so entry k starts at (k - 1) * 8 and
    // the tenth at 72. The nine good entries before it must not reach the file either.
    for (int k = 1; k <= 12; ++k) {
        const std::string text = "s" + std::to_string(100 + k);
        const std::uint64_t offset = builder.put(text);
        builder.bytes += std::string(4, '\0');
        entries += entry(offset, k == 10 ? "x110" : text, "T" + std::to_string(100 + k));
    }
    writeBytes(program, builder.bytes);
    writeBytes(comparison, entries);
    // Files from an earlier run are put in place so that overwriting and deleting would both show.
    writeBytes(backup, "earlier backup");
    writeBytes(pathFromUtf8(report), "earlier report");
    writeBytes(undo, "earlier undo copy");

    const RunOutcome outcome = run(options());
    EXPECT_FALSE(outcome.completed);
    const std::string tenth = std::to_string(9 * 8) + ":x110";
    EXPECT_EQ(host.messages, std::vector<std::string>{tenth + "\r\n\r\n" + asciiMismatch});
    EXPECT_EQ(readBytes(program), builder.bytes);
    EXPECT_EQ(readBytes(backup), "earlier backup");
    EXPECT_EQ(readBytes(pathFromUtf8(report)), "earlier report");
    EXPECT_EQ(undoCopy(), "earlier undo copy");
    EXPECT_EQ(host.progressPosition, 0);
    EXPECT_FALSE(host.busyCursorChanges.back());
}

TEST_F(WriteBackRunTest, StopMessagesNameTheEntryAsTheComparisonFileHasIt) {
    struct Case {
        const char* name;
        std::string programBytes;
        std::string comparisonBytes;
        bool unicode;
        std::string message;
    };
    const std::string gbk = bytes({0xD6, 0xD0, 0xCE, 0xC4});  // 中文
    const Case cases[] = {
        {"MissingProgramFile", "", entry(0, "abc", "xyz"), false,
         "0:abc\r\n\r\n" + asciiMismatch + "\r\n\r\n“" + program + "”不存在。"},
        {"Utf8TranslationLine", "abc\0"s, "\r\n0:abc\r\n4:中文\r\n", false,
         "0:abc\r\n\r\n" + missingTranslation + "\r\n\r\n" + utf8Note},
        {"UnicodeMismatchShowsTheText", utf16("ab"), entry(0, gbk + "\\t", "x"), true,
         "0:中文\\t\r\n\r\n" + unicodeMismatch},
        {"UnicodeFormNeedsItsTerminator", bytes({'a', 0, 'b', 0}), entry(0, "ab", "x"), true,
         "0:ab\r\n\r\n" + unicodeMismatch},
        {"NextComparisonLineInsteadOfATranslation", "abc\0def"s, "\r\n0:abc\r\n4:def\r\n4:def\r\n", false,
         "0:abc\r\n\r\n" + missingTranslation},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.programBytes.empty())
            std::filesystem::remove(pathFromUtf8(program));
        else
            writeBytes(program, c.programBytes);
        writeBytes(comparison, c.comparisonBytes);
        RecordingRunHost caseHost;
        WriteBackOptions o = options();
        o.method = c.unicode ? WriteMethod::Unicode : WriteMethod::Ascii;
        EXPECT_FALSE(runWriteBack(o, caseHost).completed);
        EXPECT_EQ(caseHost.messages, std::vector<std::string>{c.message});
        EXPECT_FALSE(fileExists(pathFromUtf8(backup)));
    }
}

TEST_F(WriteBackRunTest, AComparisonFileSavedInUtf8IsNamedAsTheCause) {
    // "中文" in UTF-8 never matches the program's GBK bytes; GBK text that fails is not UTF-8.
    const struct {
        std::string comparisonBytes;
        // Whether the UTF-8 note is expected. D6 D0 is not valid UTF-8, because D0 cannot follow
        // D6 there, and plain ASCII reads the same in both encodings, so neither of those rows
        // points to a wrong one.
        bool noted;
    } cases[] = {
        {entry(0, "中文", "Chinese"), true},
        {entry(0, "\xD6\xD0\xCE\xC4", "Chinese"), false},
        {entry(0, "abc", "xyz"), false},
    };
    for (const auto& c : cases) {
        writeBytes(program, "\xC4\xE3\xBA\xC3"s);
        writeBytes(comparison, c.comparisonBytes);
        RecordingRunHost caseHost;
        const RunOutcome outcome = runWriteBack(options(), caseHost);
        EXPECT_FALSE(outcome.completed);
        EXPECT_NE(outcome.message.find(asciiMismatch), std::string::npos);
        // Compares the presence of the note with the flag, so a note too many fails just like a
        // missing one.
        EXPECT_EQ(outcome.message.ends_with("\r\n\r\n" + utf8Note), c.noted) << outcome.message;
    }
}

TEST_F(WriteBackRunTest, AFolderOrAMissingFileSaysSoAfterItsMessage) {
    std::filesystem::create_directory(pathFromUtf8(comparison));
    RecordingRunHost folderHost;
    EXPECT_EQ(runWriteBack(options(), folderHost).message,
              "Varnel对照文件不存在！请重新选择。\r\n\r\n“" + comparison + "”是一个文件夹，不是文件。");

    std::filesystem::remove(pathFromUtf8(comparison));
    writeBytes(comparison, entry(0, "abc", "xyz"));
    std::filesystem::remove(pathFromUtf8(program));
    std::filesystem::create_directory(pathFromUtf8(program));
    RecordingRunHost programHost;
    const RunOutcome outcome = runWriteBack(options(), programHost);
    EXPECT_FALSE(outcome.completed);
    EXPECT_EQ(outcome.message, "“" + program + "”是一个文件夹，不是文件。程序文件未被修改。");
}

TEST_F(WriteBackRunTest, TheOutcomeCountsCheckedWrittenUnchangedAndOverlongEntries) {
    writeBytes(program, "abc\0\0def\0ghi\0"s);
    // "abc" becomes the shorter "xy" and is written, "def" stays the same, and "ghi" has room for
    // 3 bytes where "toolong" needs 7. One entry lands in each count, and the three add up to the
    // entries checked.
    writeBytes(comparison, entry(0, "abc", "xy") + entry(5, "def", "def") + entry(9, "ghi", "toolong"));
    WriteBackOptions o = options();
    o.borrowZeroBytes = false;
    RecordingRunHost countHost;
    const RunOutcome outcome = runWriteBack(o, countHost);
    // An over-long entry is skipped and counted; it does not fail the run.
    ASSERT_TRUE(outcome.completed) << outcome.message;
    EXPECT_EQ(outcome.counts.entriesChecked, 3);
    EXPECT_EQ(outcome.counts.translationsWritten, 1);
    EXPECT_EQ(outcome.counts.entriesUnchanged, 1);
    EXPECT_EQ(outcome.counts.entriesOverlong, 1);
}

// A run that would change no byte replaces nothing: no save, no backup, no undo copy; it says so.
TEST_F(WriteBackRunTest, ARunThatChangesNoByteReplacesNothingAndSaysSo) {
    const std::string unchangedHead = "写回程序文件完毕，共用时： 0 秒！\r\n\r\n程序文件未被修改，也未建立备份：";
    struct Case {
        const char* name;
        std::string comparisonBytes;
        std::int64_t written, unchanged, overlong;
        std::string message;
        std::string report;
    };
    const std::string original = "o\\e\0two\0"s;
    const Case cases[] = {
        {"NothingTranslated", entry(0, "o\\e", "o\\e") + entry(4, "two", "two"), 0, 2, 0,
         unchangedHead + "Varnel文件中的翻译都与原文相同，没有要写入的内容。", "earlier report"},
        {"OnlyOverlongTranslations", entry(0, "o\\e", "o\\e") + entry(4, "two", "twelve"), 0, 1, 1,
         unchangedHead + "Varnel文件中与原文不同的翻译都是超长字串。\r\n\r\n注意: Varnel文件中的超长字串未被回写，"
                         "详细信息请查看程序文件所在目录下文件: “demo.exe.a.txt_超长字串.txt”",
         "\r\n4:two\r\ntwelve\r\n" + roomLine(3, 6)},
        // Written, but as the bytes that are there already ("\\\\" is one backslash, as "\\" before "e").
        {"TranslationsThatWriteTheSameBytes", entry(0, "o\\e", "o\\\\e") + entry(4, "two", "two"), 1, 1, 0,
         unchangedHead + "Varnel文件中的翻译都与原文相同，没有要写入的内容。", "earlier report"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(program, original);
        writeBytes(comparison, c.comparisonBytes);
        writeBytes(backup, "earlier backup");
        writeBytes(undo, "earlier undo copy");
        writeBytes(pathFromUtf8(report), "earlier report");
        const auto programTime = std::filesystem::last_write_time(pathFromUtf8(program));
        RecordingRunHost caseHost;
        const RunOutcome outcome = runWriteBack(options(), caseHost);
        ASSERT_TRUE(outcome.completed) << outcome.message;
        EXPECT_EQ(caseHost.messages, std::vector<std::string>{c.message});
        EXPECT_EQ(outcome.counts.entriesChecked, 2);
        EXPECT_EQ(outcome.counts.translationsWritten, c.written);
        EXPECT_EQ(outcome.counts.entriesUnchanged, c.unchanged);
        EXPECT_EQ(outcome.counts.entriesOverlong, c.overlong);
        EXPECT_EQ(caseHost.progressMaximums, std::vector<std::int64_t>{2});
        EXPECT_EQ(caseHost.progressPosition, 0);
        EXPECT_EQ(readBytes(program), original);
        EXPECT_EQ(std::filesystem::last_write_time(pathFromUtf8(program)), programTime);
        EXPECT_EQ(readBytes(backup), "earlier backup");
        EXPECT_EQ(undoCopy(), "earlier undo copy");
        EXPECT_EQ(readBytes(pathFromUtf8(report)), c.report);
    }
}

TEST_F(WriteBackRunTest, OverlongTranslationsGoToTheReportAndTheFileKeepsThem) {
    const std::string original = "ab\0X cd\0Y ef\0\0\0\0"s;
    writeBytes(program, original);
    const std::string first = entry(0, "ab", "abcd");
    const std::string second = "\r\n5:cd\r\n\r\n\r\ncdef\r\n";  // blank lines before the translation
    writeBytes(comparison, first + second + entry(10, "ef", "efgh"));

    EXPECT_TRUE(run(options()).completed);
    EXPECT_EQ(readBytes(pathFromUtf8(report)),
              "\r\n0:ab\r\nabcd\r\n" + roomLine(2, 4) + "\r\n5:cd\r\n\r\n\r\ncdef\r\n" + roomLine(2, 4));
    EXPECT_EQ(readBytes(program), "ab\0X cd\0Y efgh\0\0"s);
    EXPECT_EQ(host.messages,
              std::vector<std::string>{"写回程序文件完毕，共用时： 0 秒！\r\n\r\n注意: Varnel文件中的超长字串未被回写，"
                                       "详细信息请查看程序文件所在目录下文件: “demo.exe.a.txt_超长字串.txt”"});
}

// Extracts `bytes` as a program with "ASCII[全部]" (GBK), gives the entries whose escaped text is
// in `translations` their translation, and writes the comparison file.
void extractAndTranslate(const std::string& program, const std::string& comparison, const std::string& bytes,
                         const std::map<std::string, std::string>& translations,
                         std::map<std::string, std::uint64_t>& offsets) {
    writeBytes(program, bytes);
    const ExtractionRequest request = gbkAsciiAllRequest(program, comparison);
    RecordingRunHost host;
    ASSERT_TRUE(runExtraction(request, host).completed);

    const std::string extracted = readBytes(comparison);
    std::string translated;
    for (const ComparisonEntry& found : readComparisonEntries(extracted)) {
        const std::string original(found.originalText);
        offsets[original] = std::stoull(std::string(found.offsetText));
        const auto translation = translations.find(original);
        translated +=
            entry(offsets[original], original, translation == translations.end() ? original : translation->second);
    }
    writeBytes(comparison, translated);
}

TEST_F(WriteBackRunTest, AsciiRoundTripThroughTheExtraction) {
    const std::string gbkOriginal = bytes({0x95, 0x5C, 0xD6, 0xD0});
    const std::string gbkTranslation = bytes({0xB1, 0x5C, 0xB1, 0x5C});
    ProgramBuilder builder;
    builder.junk();
    const std::uint64_t open = builder.put("Open\0\0\0"s);
    builder.junk();
    const std::uint64_t save = builder.put("Save\0"s);
    builder.junk();
    const std::uint64_t cancel = builder.put("Cancel\0\0\0\0\0"s);
    builder.junk();
    const std::uint64_t exit = builder.put("Exit\0"s);
    builder.junk();
    const std::uint64_t gbk = builder.put(gbkOriginal + std::string(1, '\0'));
    builder.junk();
    const std::uint64_t tab = builder.put("Line\tTab\0"s);
    builder.junk();
    const std::uint64_t folder = builder.put("C:\\dir\0\0\0\0\0\0"s);
    builder.junk();
    const std::string original = builder.bytes;

    std::map<std::string, std::uint64_t> offsets;
    extractAndTranslate(program, comparison, original,
                        {{"Open", "Op"},
                         {"Save", "Keep"},
                         {"Cancel", "Abbrechen"},
                         {"Exit", "Verlassen"},
                         {gbkOriginal, gbkTranslation},
                         {"Line\\tTab", "A\\tB\\\\C"},
                         {"C:\\\\dir", "D:\\\\ordner"}},
                        offsets);
    ASSERT_EQ(offsets["Open"], open);
    ASSERT_EQ(offsets[gbkOriginal], gbk);
    ASSERT_EQ(offsets["C:\\\\dir"], folder);

    const RunOutcome outcome = run(options());
    ASSERT_TRUE(outcome.completed) << outcome.message;

    std::string expected = original;
    expected.replace(open, 4, "Op\0\0"s);
    expected.replace(save, 4, "Keep");
    expected.replace(cancel, 9, "Abbrechen");
    expected.replace(gbk, 4, gbkTranslation);
    expected.replace(tab, 8, "A\tB\\C\0\0\0"s);
    expected.replace(folder, 9, "D:\\ordner");
    EXPECT_EQ(readBytes(program), expected);
    EXPECT_EQ(readBytes(pathFromUtf8(report)),
              "\r\n" + std::to_string(exit) + ":Exit\r\nVerlassen\r\n" + roomLine(4, 9));
    EXPECT_EQ(readBytes(backup), original);

    // The undo copy puts the file back and the backup goes.
    RecordingRunHost restoreHost;
    EXPECT_TRUE(restoreProgramFile(program, undo, restoreHost).completed);
    EXPECT_EQ(restoreHost.messages, std::vector<std::string>{"还原成功！"});
    EXPECT_EQ(readBytes(program), original);
    EXPECT_FALSE(fileExists(pathFromUtf8(backup)));
}

TEST_F(WriteBackRunTest, UnicodeRoundTripWithVbMarkers) {
    const std::string chinese = bytes({0xD6, 0xD0, 0xCE, 0xC4});             // 中文
    const std::string longer = bytes({0xD6, 0xD0, 0xCE, 0xC4, 0xD7, 0xD6});  // 中文字
    ProgramBuilder builder;
    builder.junk();
    const std::uint64_t open = builder.put(utf16("Open"));
    builder.junk();
    const std::uint64_t wide = builder.put(bytes({0x2D, 0x4E, 0x87, 0x65, 0, 0}) + std::string(2, '\0'));
    builder.junk();
    builder.put(bytes({6, 0, 0, 0}));
    const std::uint64_t marked = builder.put(utf16("abc") + std::string(4, '\0'));
    builder.junk();
    const std::string original = builder.bytes;
    writeBytes(program, original);
    comparison = pathToUtf8(dir / "demo.exe.txt");
    writeBytes(comparison, entry(open, "Open", "A\\tf") + entry(wide, chinese, longer) + entry(marked, "abc", "vwxyz"));

    WriteBackOptions o = options();
    const WriteBackSettings settings = writeBackSettingsForComparisonPath(comparison);
    o.method = settings.method;
    o.adjustLengthMarker = settings.adjustLengthMarker;
    ASSERT_TRUE(run(o).completed) << host.messages.back();

    std::string expected = original;
    expected.replace(open, 10, bytes({'A', 0, '\t', 0, 'f', 0, 0, 0, 0, 0}));
    expected.replace(wide, 8, bytes({0x2D, 0x4E, 0x87, 0x65, 0x57, 0x5B, 0, 0}));
    expected.replace(marked - 4, 16, bytes({10, 0, 0, 0}) + utf16("vwxyz"));
    EXPECT_EQ(readBytes(program), expected);
    EXPECT_EQ(host.messages, std::vector<std::string>{noOverlong});
}

TEST_F(WriteBackRunTest, WholeSentenceMovesLaterEntries) {
    ProgramBuilder builder;
    builder.junk();
    const std::uint64_t alpha = builder.put("alpha\0"s);
    builder.junk();
    builder.put("beta\0"s);
    builder.junk();
    builder.put("gamma\0"s);
    builder.junk();
    builder.put("delta\0"s);
    builder.junk();
    const std::string original = builder.bytes;
    std::map<std::string, std::uint64_t> offsets;
    // "gamma" gets no translation and has to come through unchanged although its position moves.
    extractAndTranslate(program, comparison, original,
                        {{"alpha", "ALPHA, much longer"}, {"beta", "b"}, {"delta", "D\\t"}}, offsets);
    ASSERT_EQ(offsets["alpha"], alpha);

    WriteBackOptions o = options();
    // The offsets in the comparison file are those of the original program. "alpha" grows from 5
    // to 18 bytes, so the strings after it move by 13, and "beta" shrinking to one byte takes 3
    // back.
    o.wholeSentence = true;
    o.padWithSpaces = true;  // no say in this mode
    o.adjustLengthMarker = true;
    ASSERT_TRUE(run(o).completed) << host.messages.back();
    std::string expected = original;
    // Searches for each string because the builder's offsets no longer hold after the first
    // replacement.
    expected.replace(expected.find("alpha"), 5, "ALPHA, much longer");
    expected.replace(expected.find("beta"), 4, "b");
    expected.replace(expected.find("delta"), 5, "D\t");
    EXPECT_EQ(readBytes(program), expected);
    EXPECT_EQ(host.messages, std::vector<std::string>{"全句替换文件完毕，共用时： 0 秒！"});
}

TEST_F(WriteBackRunTest, RangeWritesOnlyTheSelectedEntries) {
    writeBytes(program, "aa\0bb\0cc\0dd\0"s);
    writeBytes(comparison, entry(0, "aa", "AA") + entry(3, "bb", "BB") + entry(6, "cc", "CC") + entry(9, "dd", "DD"));
    WriteBackOptions o = options();
    // Both ends belong to the range: the entries at 3 and 6 are written, those at 0 and 9 are left
    // out, and the progress maximum counts the chosen two only.
    o.useRange = true;
    o.rangeMin = "3";
    o.rangeMax = "6";
    ASSERT_TRUE(run(o).completed);
    EXPECT_EQ(readBytes(program), "aa\0BB\0CC\0dd\0"s);
    EXPECT_EQ(host.progressMaximums, std::vector<std::int64_t>{2});

    // Equal ends are refused, although they would still pick one entry. Offset 3 holds BB by now,
    // so the range message also shows that this check comes before the entries are compared.
    o.rangeMax = "3";
    RecordingRunHost stopped;
    EXPECT_FALSE(runWriteBack(o, stopped).completed);
    EXPECT_EQ(stopped.messages, std::vector<std::string>{"输入的回写范围最大值应大于最小值！请重新输入。"});
}

TEST_F(WriteBackRunTest, CopiesFollowTheOptions) {
    writeBytes(program, "aa\0"s);
    writeBytes(comparison, entry(0, "aa", "AA"));
    writeBytes(backup, "earlier backup");
    writeBytes(undo, "earlier undo copy");
    WriteBackOptions o = options();
    // With both copies switched off, the older files must be neither overwritten nor deleted.
    o.backupOriginal = false;
    o.makeUndoCopy = false;
    ASSERT_TRUE(run(o).completed);
    EXPECT_EQ(readBytes(program), "AA\0"s);
    EXPECT_EQ(readBytes(backup), "earlier backup");
    EXPECT_EQ(undoCopy(), "earlier undo copy");
}

// The backup and the undo copy hold the file as it was, however they are made, and no
// temporary name is left behind, also when the backup already is a name of the program file.
TEST_F(WriteBackRunTest, CopiesHoldTheFileAsItWasAndLeaveNothingElse) {
    writeBytes(program, "aa\0"s);
    // Makes the backup a second name for the program's own data. Writing into that data in place
    // would change the backup as well, so the old bytes can survive only if the two are separated.
    std::filesystem::create_hard_link(pathFromUtf8(program), pathFromUtf8(backup));
    writeBytes(comparison, entry(0, "aa", "AA"));
    ASSERT_TRUE(run(options()).completed);
    EXPECT_EQ(readBytes(program), "AA\0"s);
    EXPECT_EQ(readBytes(backup), "aa\0"s);
    EXPECT_EQ(undoCopy(), "aa\0"s);
    std::vector<std::string> names;
    for (const auto& item : std::filesystem::directory_iterator(dir.path())) names.push_back(pathToUtf8(item.path()));
    // The private folder is listed too, so anything another test left there would fail this one.
    // The record beside the undo copy is expected, as the write-back makes both.
    for (const auto& item : std::filesystem::directory_iterator(undo.parent_path()))
        names.push_back(pathToUtf8(item.path()));
    EXPECT_THAT(names, ::testing::UnorderedElementsAre(comparison, program, backup, pathToUtf8(undo),
                                                       pathToUtf8(undoOriginPath(undo))));
}

// A copy or the report that cannot be written stops the run before the program file is replaced.
TEST_F(WriteBackRunTest, AFailedCopyOrReportStopsBeforeTheSave) {
    const std::string original = "ab\0cd\0"s;
    struct Case {
        const char* name;
        std::filesystem::path blocked;  // a folder where the file should go
        std::string named;              // what the message must name
    };
    const Case cases[] = {
        {"Report", pathFromUtf8(report), report},
        {"Backup", pathFromUtf8(backup), backup},
        {"UndoCopy", undo, pathToUtf8(undo)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(program, original);
        // "cd" has one zero after it, so "cdef" does not fit. Without an over-long entry no report
        // would be written and the first row would block nothing.
        writeBytes(comparison, entry(0, "ab", "AB") + entry(3, "cd", "cdef"));  // the second is over-long
        // Clears away a file or folder that may already have this name before the blocking folder
        // is made.
        std::filesystem::remove_all(c.blocked);
        std::filesystem::create_directories(c.blocked);
        RecordingRunHost caseHost;
        const RunOutcome outcome = runWriteBack(options(), caseHost);
        // Unblocks the name at once, so that the next row is stopped by its own obstacle only.
        std::filesystem::remove_all(c.blocked);
        EXPECT_FALSE(outcome.completed);
        // Asserted, not just expected, because the lines below read the first message.
        ASSERT_EQ(caseHost.messages.size(), 1u);
        EXPECT_THAT(caseHost.messages[0], HasSubstr("“" + c.named + "”"));
        EXPECT_THAT(caseHost.messages[0], HasSubstr("程序文件未被修改。"));
        EXPECT_EQ(readBytes(program), original);
        EXPECT_FALSE(caseHost.busyCursorChanges.back());
    }
}

TEST_F(WriteBackRunTest, NoPrivateFolderForTheUndoCopyStopsBeforeTheSave) {
    writeBytes(program, "ab\0"s);
    writeBytes(comparison, entry(0, "ab", "AB"));
    const std::string notAFolder = pathToUtf8(dir / "plain-file");
    writeBytes(notAFolder, "x");
    {
        // With a plain file as the base, no folder can be created below it. The setting ends with
        // this block, so the run below is stopped by its empty path and not by the environment.
        const testing::ScopedEnvironment base(testing::privateFolderBaseVariable, notAFolder);
        // The window then holds no name for its copy.
        EXPECT_FALSE(UndoCopyClaim::acquire());
    }
    WriteBackOptions o = options();
    // An empty path is what a window without a claim has to offer. The run must stop rather than
    // save without an undo copy, and its message still names the usual file.
    o.undoCopyPath.clear();
    const RunOutcome outcome = run(o);
    EXPECT_FALSE(outcome.completed);
    EXPECT_EQ(outcome.stopReason, StopReason::BackupFailed);
    EXPECT_THAT(outcome.message, HasSubstr("wevo731.tmp"));
    EXPECT_EQ(readBytes(program), "ab\0"s);
}

TEST(WriteBackSettings, FollowTheComparisonFileName) {
    struct Case {
        const char* path;
        bool unicode, marker;
    };
    const Case cases[] = {
        {"demo.exe.a.txt", false, false},
        {"demo.exe.A.TXT", false, false},
        {"demo.exe.u.txt", true, false},
        {"demo.exe.d.txt", false, true},
        {"demo.exe.txt", true, true},
        {"demo.exe.TxT", true, true},
        {"demo.exe.ini", false, false},
        {"", false, false},
        {"txt", false, false},
    };
    for (const Case& c : cases) {
        const WriteBackSettings settings = writeBackSettingsForComparisonPath(c.path);
        EXPECT_EQ(settings.method == WriteMethod::Unicode, c.unicode) << c.path;
        EXPECT_EQ(settings.adjustLengthMarker, c.marker) << c.path;
    }
}

TEST_F(WriteBackRunTest, ASecondRunOrAReadOnlyProgramIsRefusedAndChangesNothing) {
    const std::string original = "ab\0cd\0"s;
    writeBytes(comparison, entry(0, "ab", "AB"));
    writeBytes(backup, "earlier backup");
    writeBytes(undo, "earlier undo copy");
    const auto unchanged = [&] {
        EXPECT_EQ(readBytes(program), original);
        EXPECT_EQ(readBytes(backup), "earlier backup");
        EXPECT_EQ(undoCopy(), "earlier undo copy");
    };

    writeBytes(program, original);
    {
        LockFailure failure = LockFailure::None;
        const std::optional<FileLock> otherRun = FileLock::acquire(pathFromUtf8(program), failure);
        ASSERT_TRUE(otherRun);
        RecordingRunHost caseHost;
        EXPECT_FALSE(runWriteBack(options(), caseHost).completed);
        EXPECT_EQ(caseHost.messages,
                  std::vector<std::string>{"“" + program +
                                           "”正在被其它程序使用，请关闭它或等它结束后再试。程序文件未被修改。"});
        unchanged();
        RecordingRunHost restoreHost;
        EXPECT_FALSE(restoreFromBackupCopy(program, restoreHost).completed) << "restore holds the program too";
        unchanged();
    }

    const testing::ReadOnly readOnly(pathFromUtf8(program));
    RecordingRunHost readOnlyHost;
    EXPECT_FALSE(runWriteBack(options(), readOnlyHost).completed);
    EXPECT_EQ(readOnlyHost.messages, std::vector<std::string>{"没有写入“" + program + "”的权限。程序文件未被修改。"});
    unchanged();
}

}  // namespace
}  // namespace varnel
