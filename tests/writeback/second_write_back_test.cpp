#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/files.hpp"
#include "support/file_bytes.hpp"
#include "support/recording_run_host.hpp"
#include "writeback/original_source.hpp"
#include "writeback/safety_copies.hpp"
#include "writeback/writeback_run.hpp"
#include "writeback/writeback_run_fixture.hpp"

namespace varnel {
namespace {

using namespace std::string_literals;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using varnel::testing::readBytes;
using varnel::testing::writeBytes;

const std::string heldNote = "程序文件中已是译文：请先“还原”，或从原文件回写";
const std::string asciiMismatch = "请验证要回写的Varnel文件的正确性。";

// A write-back over a program that already holds the translations: the second run stops at the
// first translated entry, and says why, only when the place holds what this run would write.
TEST_F(WriteBackRunTest, ASecondRunOverTheTranslationsSaysToRestoreFirst) {
    const struct {
        const char* name;
        std::string program, comparison;
        void (*setUp)(WriteBackOptions&);
    } cases[] = {
        {"shorter, zero padding",
         "\x01"
         "Open\0\x02"s,
         entry(1, "Open", "Op"), [](WriteBackOptions&) {}},
        {"shorter, space padding",
         "\x01"
         "Open\0\x02"s,
         entry(1, "Open", "Op"), [](WriteBackOptions& o) { o.padWithSpaces = true; }},
        {"longer, zero bytes borrowed",
         "\x01"
         "Go\0\0\0\0\x02"s,
         entry(1, "Go", "Gehen"), [](WriteBackOptions&) {}},
        {"UniCode, shorter",
         "\x01"
         "O\0p\0e\0n\0\0\0\x02"s,
         entry(1, "Open", "Op"), [](WriteBackOptions& o) { o.method = WriteMethod::Unicode; }},
        {"UniCode, longer",
         "\x01"
         "G\0o\0\0\0\0\0\0\0\x02"s,
         entry(1, "Go", "Geh"), [](WriteBackOptions& o) { o.method = WriteMethod::Unicode; }},
        {"whole sentences",
         "\x01"
         "Open\0\x02"s,
         entry(1, "Open", "Aufmachen"), [](WriteBackOptions& o) { o.wholeSentence = true; }},
        {"after an unchanged entry",
         "\x01"
         "Keep\0Open\0\x02"s,
         entry(1, "Keep", "Keep") + entry(6, "Open", "Op"), [](WriteBackOptions&) {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(program, c.program);
        writeBytes(comparison, c.comparison);
        std::filesystem::remove(pathFromUtf8(backup));
        WriteBackOptions o = options();
        c.setUp(o);
        ASSERT_TRUE(run(o).completed) << host.messages.back();
        const std::string translated = readBytes(program);
        ASSERT_NE(translated, c.program);

        const RunOutcome second = run(o);
        EXPECT_EQ(second.stopReason, StopReason::EntryMismatch);
        EXPECT_THAT(second.message,
                    HasSubstr("回写操作已被中止。请验证要回写的Varnel文件的正确性。\r\n\r\n" + heldNote));
        EXPECT_EQ(readBytes(program), translated);
        EXPECT_EQ(readBytes(backup), c.program);
    }
}

TEST_F(WriteBackRunTest, AMismatchOverOtherBytesSaysNothingOfTranslations) {
    const struct {
        const char* name;
        std::string program;
        void (*setUp)(WriteBackOptions&);
    } cases[] = {
        {"another text",
         "\x01"
         "Oops\0\x02"s,
         [](WriteBackOptions&) {}},
        {"the translation, padded otherwise",
         "\x01"
         "Op  \0\x02"s,
         [](WriteBackOptions&) {}},
        {"the translation without its padding",
         "\x01"
         "Op\0\0\0\x02"s,
         [](WriteBackOptions& o) { o.padWithSpaces = true; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(program, c.program);
        writeBytes(comparison, entry(1, "Open", "Op"));
        WriteBackOptions o = options();
        c.setUp(o);
        const RunOutcome outcome = run(o);
        EXPECT_EQ(outcome.stopReason, StopReason::EntryMismatch);
        EXPECT_THAT(outcome.message, EndsWith(asciiMismatch));
    }
    // An over-long translation that could not borrow was never written.
    writeBytes(program,
               "\x01"
               "Gehen\0\x02"s);
    writeBytes(comparison, entry(1, "Go", "Gehen"));
    WriteBackOptions o = options();
    o.borrowZeroBytes = false;
    EXPECT_THAT(run(o).message, EndsWith(asciiMismatch));
}

// Translate, write back, test, fix a translation, write back again from the original: the
// program holds the fixed translations, the backup stays the original, and the window's
// restore gives back the program as it was before the second run without losing that backup.
TEST_F(WriteBackRunTest, TheFixedTranslationsGoBackFromTheOriginal) {
    const std::string original =
        "\x01"
        "Open\0Save\0Quit\0\x02"s;
    writeBytes(program, original);
    writeBytes(comparison, entry(1, "Open", "Auf") + entry(6, "Save", "Sav") + entry(11, "Quit", "Quit"));
    ASSERT_TRUE(run(options()).completed) << host.messages.back();
    const std::string firstRun = readBytes(program);
    ASSERT_EQ(firstRun,
              "\x01"
              "Auf\0\0Sav\0\0Quit\0\x02"s);

    writeBytes(comparison, entry(1, "Open", "Auf") + entry(6, "Save", "Sich") + entry(11, "Quit", "Ende"));
    WriteBackOptions o = options();
    o.fromOriginal = true;
    const RunOutcome fixed = run(o);
    ASSERT_TRUE(fixed.completed) << fixed.message;
    EXPECT_THAT(fixed.message, HasSubstr("Varnel文件中未发现超长字串。"));
    EXPECT_THAT(fixed.message, HasSubstr(backup));
    EXPECT_EQ(fixed.counts.translationsWritten, 3);
    EXPECT_EQ(readBytes(program),
              "\x01"
              "Auf\0\0Sich\0Ende\0\x02"s);
    EXPECT_EQ(readBytes(backup), original);
    EXPECT_EQ(undoCopy(), firstRun);

    // Once more, the same: still from the original, and still the same backup.
    ASSERT_TRUE(run(o).completed);
    EXPECT_EQ(readBytes(program),
              "\x01"
              "Auf\0\0Sich\0Ende\0\x02"s);
    EXPECT_EQ(readBytes(backup), original);

    RecordingRunHost restoreHost;
    ASSERT_TRUE(restoreProgramFile(program, undo, restoreHost).completed);
    EXPECT_EQ(readBytes(program),
              "\x01"
              "Auf\0\0Sich\0Ende\0\x02"s);   // the state before the last run
    EXPECT_EQ(readBytes(backup), original);  // the only original left
}

// Every translation taken back to its text: the original goes over the program file, although
// no byte of the backup's image changed.
TEST_F(WriteBackRunTest, FromTheOriginalWithNoTranslationPutsTheOriginalBack) {
    const std::string original =
        "\x01"
        "Open\0\x02"s;
    writeBytes(backup, original);
    writeBytes(program,
               "\x01"
               "Op\0\0\0\x02"s);
    writeBytes(comparison, entry(1, "Open", "Open"));
    WriteBackOptions o = options();
    o.fromOriginal = true;
    const RunOutcome outcome = run(o);
    ASSERT_TRUE(outcome.completed) << outcome.message;
    EXPECT_EQ(readBytes(program), original);
    EXPECT_EQ(readBytes(backup), original);

    // With the program already the original, there is nothing to write.
    const RunOutcome again = run(o);
    ASSERT_TRUE(again.completed);
    EXPECT_THAT(again.message, HasSubstr("程序文件未被修改"));
}

// No backup, or one that is not the original the comparison file was made from: the run stops
// and every file stays as it was.
TEST_F(WriteBackRunTest, FromTheOriginalNeedsABackupThatVerifies) {
    const std::string translated =
        "\x01"
        "Op\0\0\0\x02"s;
    writeBytes(program, translated);
    writeBytes(comparison, entry(1, "Open", "Auf"));
    writeBytes(undo, "earlier undo copy");
    WriteBackOptions o = options();
    o.fromOriginal = true;

    const RunOutcome missing = run(o);
    EXPECT_EQ(missing.stopReason, StopReason::FileMissing);
    EXPECT_THAT(missing.message, HasSubstr(backup));
    EXPECT_THAT(missing.message, EndsWith("程序文件未被修改。"));
    EXPECT_FALSE(fileExists(pathFromUtf8(backup)));

    writeBytes(backup, translated);
    const RunOutcome mismatch = run(o);
    EXPECT_EQ(mismatch.stopReason, StopReason::EntryMismatch);
    EXPECT_THAT(mismatch.message, HasSubstr(asciiMismatch + "\r\n\r\n以上是在备份文件“" + backup));
    EXPECT_THAT(mismatch.message, Not(HasSubstr(heldNote)));

    for (const std::string& file : {program, backup}) EXPECT_EQ(readBytes(file), translated);
    EXPECT_EQ(undoCopy(), "earlier undo copy");
}

// The comparison between the image and the program file that it may replace.
TEST(ImageEquals, ComparesEveryPieceAndTheLength) {
    const std::string original = "abcdefgh";
    ProgramImage image(original);
    EXPECT_TRUE(imageEquals(image, original));
    image.replace(2, 2, "XY");
    image.replace(6, 1, "Z");
    EXPECT_TRUE(imageEquals(image, "abXYefZh"));
    EXPECT_FALSE(imageEquals(image, "abXYefZ"));
    EXPECT_FALSE(imageEquals(image, "abXYefZhi"));
    EXPECT_FALSE(imageEquals(image, "abXYefgh"));
}

}  // namespace
}  // namespace varnel
