// The program file's save: a staged replacement that only a commit puts in place.
#include "platform/staged_file.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "support/temp_dir.hpp"
#include "writeback/test_files.hpp"

namespace varnel {
namespace {

using varnel::testing::namesIn;
using varnel::testing::readBytes;
using varnel::testing::TempDir;
using varnel::testing::writeBytes;

TEST(StagedFile, CommitReplacesTheTarget) {
    TempDir dir;
    const std::filesystem::path target = dir / "demo.exe";
    writeBytes(target, "old");
    std::optional<StagedFile> staged = StagedFile::create(target);
    ASSERT_TRUE(staged);
    // Small pieces through the buffer, and one larger than it.
    const std::string large(3 << 20, 'L');
    ASSERT_TRUE(staged->write("a") && staged->write(large) && staged->write("z"));
    EXPECT_EQ(readBytes(target), "old");  // nothing shows before the commit
    ASSERT_TRUE(staged->commit());
    EXPECT_EQ(readBytes(target), "a" + large + "z");
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"demo.exe"});
}

// Large files are flushed to the disk while they are written; the writes and the file are those
// of any other.
TEST(StagedFile, ALargeFileFlushedWhileWrittenArrivesWhole) {
    TempDir dir;
    const std::filesystem::path target = dir / "demo.a.txt";
    std::string content;
    for (int k = 0; content.size() < (20u << 20); ++k) content += std::to_string(k) + ":text\r\n";
    for (const bool committed : {false, true}) {
        writeBytes(target, "old");
        {
            std::optional<StagedFile> staged = StagedFile::create(target);
            ASSERT_TRUE(staged);
            for (std::size_t at = 0; at < content.size(); at += 40000)
                ASSERT_TRUE(staged->write(std::string_view(content).substr(at, 40000)));
            if (committed) {
                ASSERT_TRUE(staged->commit());
            }
        }
        EXPECT_EQ(readBytes(target), committed ? content : "old");
        EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"demo.a.txt"});
    }
}

// Unbuffered writes reach the system along block edges, a tail short of one waiting for the
// next write; whatever the sizes and wherever a copied file leaves the edges, the file is the
// writes in order.
TEST(StagedFile, UnbufferedWritesArriveInOrderAcrossBlockEdges) {
    TempDir dir;
    const std::filesystem::path target = dir / "demo.a.txt";
    const std::filesystem::path copied = dir / "copied.bin";
    writeBytes(copied, std::string(1000, 'C'));
    constexpr std::size_t block = StagedFile::blockSize;
    // Part sizes, one group per write call; 0 stands for a copy of `copied`.
    const std::vector<std::vector<std::vector<std::size_t>>> runs = {
        {{block - 1}, {1}, {block}, {block + 1}, {1, 1}, {3 * block + 5}},
        {{10, 20, block, 30}, {block - 60}, {block * 2, 0, 7}, {block}},
        {{7}, {0}, {block - 1007}, {block + 3, block - 3, 1}, {}, {100, 200}},
        {{1, block - 2}, {1}, {1}, {5 * block}, {block / 2, block / 2}},
    };
    for (const auto& run : runs) {
        std::optional<StagedFile> staged = StagedFile::create(target, StagedFile::Buffering::Unbuffered);
        ASSERT_TRUE(staged);
        std::vector<std::string> texts;
        // One text goes as a string, several as parts of one write.
        const auto writeTexts = [&] {
            const std::vector<std::string_view> parts(texts.begin(), texts.end());
            const bool ok = parts.size() == 1 ? staged->write(parts.front()) : staged->write(parts);
            texts.clear();
            return ok;
        };
        std::string expected;
        char next = 'a';
        for (const std::vector<std::size_t>& call : run) {
            for (const std::size_t size : call) {
                if (size == 0) {
                    ASSERT_TRUE(writeTexts() && staged->writeContentOf(copied));
                    expected += std::string(1000, 'C');
                    continue;
                }
                texts.emplace_back(size, next);
                expected += texts.back();
                next = next == 'z' ? 'a' : static_cast<char>(next + 1);
            }
            ASSERT_TRUE(writeTexts());
        }
        ASSERT_TRUE(staged->commit());
        EXPECT_EQ(readBytes(target), expected);
    }
}

TEST(StagedFile, WithoutACommitTheTargetStaysAndNothingIsLeft) {
    TempDir dir;
    const std::filesystem::path target = dir / "demo.exe";
    writeBytes(target, "old");
    {
        std::optional<StagedFile> staged = StagedFile::create(target);
        ASSERT_TRUE(staged);
        staged->write("new");
    }
    EXPECT_EQ(readBytes(target), "old");
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"demo.exe"});
    EXPECT_FALSE(StagedFile::create(dir / "no such folder" / "demo.exe"));
}

TEST(StagedFile, FinishedFilesOfOneRunArePublishedTogether) {
    TempDir dir;
    const std::filesystem::path program = dir / "demo.exe";
    const std::filesystem::path backup = dir / "demo.exe.BAK";
    writeBytes(program, "old");
    writeBytes(backup, "older");
    std::optional<StagedFile> saved = StagedFile::create(program);
    std::optional<StagedFile> copy = StagedFile::preserve(program, backup, StagedFile::Target::Derived);
    ASSERT_TRUE(saved && copy);
    ASSERT_TRUE(saved->write("new") && saved->finish());
    EXPECT_EQ(readBytes(program), "old");
    EXPECT_EQ(readBytes(backup), "older");
    ASSERT_TRUE(copy->publish() && saved->publish());
    EXPECT_EQ(readBytes(program), "new");
    EXPECT_EQ(readBytes(backup), "old");
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"demo.exe", "demo.exe.BAK"}));
}

// A run whose last replacement fails puts back the files it already replaced, and a run that
// completes keeps the new ones.
TEST(StagedFile, ARevertibleReplacementPutsBackWhatWasThere) {
    struct Case {
        const char* name;
        bool oldExists;
        bool preserved;  // a second name of a source rather than written bytes
        bool reverted;
    };
    for (const Case& c : {Case{"written over a file, reverted", true, false, true},
                          Case{"written where none was, reverted", false, false, true},
                          Case{"preserved over a file, reverted", true, true, true},
                          Case{"written over a file, kept", true, false, false},
                          Case{"preserved where none was, kept", false, true, false}}) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::filesystem::path source = dir / "demo.exe";
        const std::filesystem::path target = dir / "demo.exe.BAK";
        writeBytes(source, "new");
        if (c.oldExists) writeBytes(target, std::string(100000, 'o'));
        {
            std::optional<StagedFile> staged = c.preserved
                                                   ? StagedFile::preserve(source, target, StagedFile::Target::Derived)
                                                   : StagedFile::create(target, StagedFile::Target::Derived);
            ASSERT_TRUE(staged);
            if (!c.preserved) {
                ASSERT_TRUE(staged->write("new") && staged->finish());
            }
            ASSERT_TRUE(staged->publishRevertibly());
            EXPECT_EQ(readBytes(target), "new");
            if (c.reverted) {
                ASSERT_TRUE(staged->revert());
            }
        }
        if (!c.reverted)
            EXPECT_EQ(readBytes(target), "new");
        else if (c.oldExists)
            EXPECT_EQ(readBytes(target), std::string(100000, 'o'));
        else
            EXPECT_FALSE(std::filesystem::exists(target));
        EXPECT_EQ(readBytes(source), "new");
        std::vector<std::string> expected = {"demo.exe"};
        if (c.oldExists || !c.reverted) expected.push_back("demo.exe.BAK");
        EXPECT_EQ(namesIn(dir.path()), expected) << "nothing else left behind";
    }
}

// A read-only file is the user's word that it stays as it is.
TEST(StagedFile, AReadOnlyTargetIsNotReplaced) {
    TempDir dir;
    const std::filesystem::path target = dir / "demo.exe";
    writeBytes(target, "old");
    writeBytes(dir / "source", "new");
    const testing::ReadOnly readOnly(target);
    EXPECT_FALSE(StagedFile::create(target));
    EXPECT_FALSE(StagedFile::preserve(dir / "source", target, StagedFile::Target::Derived));
    EXPECT_EQ(readBytes(target), "old");
}

}  // namespace
}  // namespace varnel
