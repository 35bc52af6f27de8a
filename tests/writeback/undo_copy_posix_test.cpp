// Undo copies against what only POSIX has: permission bits and owners, fork, symlinks.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>

#include "platform/files.hpp"
#include "support/temp_dir.hpp"
#include "writeback/restore_fixture.hpp"
#include "writeback/undo_copy.hpp"

namespace varnel {
namespace {

using namespace std::string_literals;
using varnel::testing::readBytes;
using varnel::testing::writeBytes;

TEST(UndoCopy, ThePrivateFolderIsTheUsersAlone) {
    const std::optional<std::filesystem::path> path = undoCopyPath();
    ASSERT_TRUE(path);
    struct stat info {};
    ASSERT_EQ(::lstat(path->parent_path().c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(info.st_uid, ::getuid());
}

// Runs `body` in a child process that holds on until killed; returns once the body has run.
pid_t childProcess(const std::function<void()>& body) {
    int ready[2];
    if (::pipe(ready) != 0) return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        body();
        const char done = 1;
        if (::write(ready[1], &done, 1) != 1) ::_exit(1);
        for (;;) ::pause();
    }
    char done = 0;
    ::close(ready[1]);
    if (::read(ready[0], &done, 1) != 1) done = 0;
    ::close(ready[0]);
    return done ? child : -1;
}

// Another process's window holds the first name while it lives; once it is killed, without any
// cleanup, its claim and the copy it left are taken over.
TEST(UndoCopyClaim, AClaimOfADeadProcessIsTakenOver) {
    const std::filesystem::path first = *undoCopyPath();
    const pid_t window = childProcess([] {
        static std::optional<UndoCopyClaim> claim = UndoCopyClaim::acquire();
        if (!claim) ::_exit(1);
        writeBytes(claim->copyPath(), "left behind");
        writeBytes(undoOriginPath(claim->copyPath()), "left behind");
    });
    ASSERT_GT(window, 0);
    {
        std::optional<UndoCopyClaim> whileAlive = UndoCopyClaim::acquire();
        ASSERT_TRUE(whileAlive);
        EXPECT_EQ(whileAlive->copyPath().filename(), "wevo731-2.tmp");
        EXPECT_EQ(readBytes(first), "left behind");
    }
    ::kill(window, SIGKILL);
    ::waitpid(window, nullptr, 0);

    std::optional<UndoCopyClaim> afterDeath = UndoCopyClaim::acquire();
    ASSERT_TRUE(afterDeath);
    EXPECT_EQ(afterDeath->copyPath(), first);
    EXPECT_FALSE(fileExists(first));
    EXPECT_FALSE(fileExists(undoOriginPath(first)));
}

// Reached through a symlink it is still the same file, and the link stays a link.
TEST_F(RestoreTest, ReachesTheProgramThroughASymlink) {
    const std::string link = pathToUtf8(dir / "link.exe");
    std::filesystem::create_symlink(pathFromUtf8(program), pathFromUtf8(link));
    const RunOutcome outcome = restore(link);
    EXPECT_TRUE(outcome.completed);
    EXPECT_EQ(outcome.message, "还原成功！");
    EXPECT_EQ(readBytes(program), "aa\0"s);
    EXPECT_TRUE(std::filesystem::is_symlink(pathFromUtf8(link)));
}

}  // namespace
}  // namespace varnel
