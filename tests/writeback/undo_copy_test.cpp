#include "writeback/undo_copy.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.hpp"
#include "support/recording_run_host.hpp"
#include "support/temp_dir.hpp"
#include "writeback/restore_fixture.hpp"
#include "writeback/safety_copies.hpp"
#include "writeback/writeback_run.hpp"

namespace varnel {
namespace {

using namespace std::string_literals;
using varnel::testing::readBytes;
using varnel::testing::TempDir;
using varnel::testing::writeBytes;

// Expected for each refusal in the table further down, whatever its cause, so the rows differ only
// in what they change.
const std::string restoreFailed = "还原失败！请检验文件是否正在被使用。";

TEST(UndoCopy, TheFirstNameLivesInThePrivateFolder) {
    const std::optional<std::filesystem::path> path = undoCopyPath();
    ASSERT_TRUE(path);
    EXPECT_EQ(path->filename(), "wevo731.tmp");
    EXPECT_EQ(path->parent_path(), privateUserFolder());
}

// Two windows, each with its own name: the first keeps the plain one, and one window's cleanup
// leaves the other's copy and record alone.
TEST(UndoCopyClaim, OwnersNeverShareOrDeleteEachOthersCopy) {
    // Names are given out in order and stay taken while their claim lives, so the first claim must
    // still be held when the second is acquired. Otherwise both would get the plain name.
    std::optional<UndoCopyClaim> first = UndoCopyClaim::acquire();
    std::optional<UndoCopyClaim> second = UndoCopyClaim::acquire();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->copyPath(), *undoCopyPath());
    EXPECT_EQ(second->copyPath().filename(), "wevo731-2.tmp");
    EXPECT_EQ(second->copyPath().parent_path(), first->copyPath().parent_path());
    for (const UndoCopyClaim* claim : {&*first, &*second}) {
        writeBytes(claim->copyPath(), "copy");
        writeBytes(undoOriginPath(claim->copyPath()), "record");
    }

    second.reset();
    // Built by hand because the claim that knew this path is gone.
    const std::filesystem::path secondCopy = undoCopyPath()->parent_path() / "wevo731-2.tmp";
    EXPECT_FALSE(fileExists(secondCopy));
    EXPECT_FALSE(fileExists(undoOriginPath(secondCopy)));
    EXPECT_EQ(readBytes(first->copyPath()), "copy");
    EXPECT_EQ(readBytes(undoOriginPath(first->copyPath())), "record");

    // A released name is free again, and a moved claim still holds its own.
    std::optional<UndoCopyClaim> third = UndoCopyClaim::acquire();
    ASSERT_TRUE(third);
    EXPECT_EQ(third->copyPath().filename(), "wevo731-2.tmp");
    UndoCopyClaim moved = std::move(*first);
    // Destroys the moved-from claim, which must delete nothing now that the copy belongs to the
    // new owner.
    first.reset();
    EXPECT_EQ(readBytes(moved.copyPath()), "copy");
    // The plain name and number 2 are still held, so the next is 3. The temporary claim gives it
    // up again at the end of the statement.
    EXPECT_EQ(UndoCopyClaim::acquire()->copyPath().filename(), "wevo731-3.tmp");
}

TEST(UndoCopy, TheRecordRoundTripsAndAnythingElseIsNoRecord) {
    TempDir dir;
    const std::filesystem::path copy = dir / "copy.tmp";
    writeBytes(copy, "before");
    // The program file is never created here, so recording must not depend on it. The non-ASCII
    // path and the negative number have to survive the round trip as well.
    const UndoCopy written{copy, UndoOrigin{"程序/demo.exe", dir / "程序" / "demo.exe", 123, -45}};
    ASSERT_TRUE(recordUndoCopy(written));
    const std::optional<UndoCopy> found = findUndoCopy(copy);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->path, copy);
    EXPECT_EQ(found->origin.programPath, "程序/demo.exe");
    EXPECT_TRUE(found->origin.sameFileAs(written.origin));

    const std::string good = readBytes(undoOriginPath(copy));
    // One byte cut from the end, a line added, an empty line in front and an empty file: the copy
    // stays in place, so the record alone decides.
    for (const std::string& damaged : {good.substr(0, good.size() - 1), good + "more\n", "\n" + good, std::string()}) {
        writeBytes(undoOriginPath(copy), damaged);
        EXPECT_FALSE(findUndoCopy(copy)) << damaged;
    }
    // A path with a line break cannot be recorded at all.
    EXPECT_FALSE(recordUndoCopy(UndoCopy{copy, UndoOrigin{"a\nb.exe", dir / "a\nb.exe", 1, 1}}));
    // The good record goes back first, so that the missing copy is the only reason left to find
    // nothing.
    writeBytes(undoOriginPath(copy), good);
    deleteFile(copy);
    EXPECT_FALSE(findUndoCopy(copy)) << "a record without its copy";
}

TEST_F(RestoreTest, PutsTheCopyBackOntoItsProgramAndCanRepeat) {
    // The second pass meets a program that already holds the restored bytes and has no backup, so
    // the comparison with the record must accept that state too.
    for (int time = 1; time <= 2; ++time) {
        const RunOutcome outcome = restore(program);
        EXPECT_TRUE(outcome.completed) << time;
        EXPECT_EQ(outcome.message, "还原成功！");
        EXPECT_EQ(readBytes(program), "aa\0"s);
        EXPECT_FALSE(fileExists(pathFromUtf8(program + ".BAK")));
    }
    EXPECT_EQ(readBytes(claim->copyPath()), "aa\0"s);

    // Two write-backs in a row: the restore goes back to the state after the first.
    writeBytes(comparison, entryAtZero("aa", "AA"));
    ASSERT_TRUE(writeBack().completed);
    // The second run replaces the copy with the program as the first left it: aa became AA, AA
    // becomes BB, and the copy now holds AA.
    writeBytes(comparison, entryAtZero("AA", "BB"));
    ASSERT_TRUE(writeBack().completed);
    EXPECT_TRUE(restore(program).completed);
    EXPECT_EQ(readBytes(program), "AA\0"s);

    // The window's cleanup takes the copy and its record.
    const std::filesystem::path copy = claim->copyPath();
    claim.reset();
    EXPECT_FALSE(fileExists(copy));
    EXPECT_FALSE(fileExists(undoOriginPath(copy)));
}

// Anything but the file the write-back left, as it left it, is refused and left alone.
TEST_F(RestoreTest, RefusesAnyOtherFileOrAChangedOne) {
    const std::string other = pathToUtf8(dir / "other.exe");
    const std::filesystem::path record = undoOriginPath(claim->copyPath());
    struct Case {
        const char* name;
        std::function<void()> change;
        std::string target;
        std::optional<std::string> leftAs;  // none: no file there
    };
    const std::vector<Case> cases = {
        {"another file alike", [&] { writeBytes(other, "AA\0"s); }, other, "AA\0"s},
        {"another file missing", [] {}, other, std::nullopt},
        {"grown since", [&] { writeBytes(program, "AAA\0"s); }, program, "AAA\0"s},
        {"rewritten, same size",
         [&] {
             writeBytes(program, "XX\0"s);
             std::filesystem::last_write_time(pathFromUtf8(program),
                                              std::filesystem::last_write_time(record) - std::chrono::hours(1));
         },
         program, "XX\0"s},
        {"deleted since", [&] { deleteFile(pathFromUtf8(program)); }, program, std::nullopt},
        {"record missing", [&] { deleteFile(record); }, program, "AA\0"s},
        {"copy missing", [&] { deleteFile(claim->copyPath()); }, program, "AA\0"s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        c.change();
        const RunOutcome outcome = restore(c.target);
        EXPECT_FALSE(outcome.completed);
        EXPECT_EQ(outcome.stopReason, StopReason::RestoreFailed);
        // A file that is not there is named after the message.
        EXPECT_EQ(outcome.message, c.leftAs ? restoreFailed : restoreFailed + "\r\n\r\n“" + c.target + "”不存在。");
        if (c.leftAs)
            EXPECT_EQ(readBytes(c.target), *c.leftAs);
        else
            EXPECT_FALSE(fileExists(pathFromUtf8(c.target)));
        EXPECT_TRUE(fileExists(pathFromUtf8(program + ".BAK")));
        deleteFile(pathFromUtf8(other));
    }
}

}  // namespace
}  // namespace varnel
