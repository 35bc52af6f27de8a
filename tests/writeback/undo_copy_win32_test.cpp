// A window of another process, killed with its undo copy claim, on Windows.
#include <gtest/gtest.h>

#include <optional>

#include "platform/files.hpp"
#include "support/child_process_win32.hpp"
#include "support/environment.hpp"
#include "support/temp_dir.hpp"
#include "writeback/undo_copy.hpp"

namespace varnel {
namespace {

using varnel::testing::readBytes;

// Another process's window holds the first name while it lives; once it is killed, without any
// cleanup, its claim and the copy it left are taken over.
TEST(UndoCopyClaim, AClaimOfAKilledProcessIsTakenOver) {
    const std::filesystem::path first = *undoCopyPath();
    testing::TempDir dir;
    const testing::ScopedEnvironment role(testing::childRoleVariable, testing::holdUndoClaimRole);
    const testing::ScopedEnvironment report(testing::childReportVariable, (dir / "ready").string());
    testing::ChildProcess window(testing::thisTestProgram());
    ASSERT_TRUE(window.started());
    ASSERT_EQ(testing::waitForReport(dir / "ready"), "ready");
    {
        std::optional<UndoCopyClaim> whileAlive = UndoCopyClaim::acquire();
        ASSERT_TRUE(whileAlive);
        EXPECT_EQ(whileAlive->copyPath().filename(), "wevo731-2.tmp");
        EXPECT_EQ(readBytes(first), "left behind");
    }
    window.kill();

    std::optional<UndoCopyClaim> afterDeath = UndoCopyClaim::acquire();
    ASSERT_TRUE(afterDeath);
    EXPECT_EQ(afterDeath->copyPath(), first);
    EXPECT_FALSE(fileExists(first));
    EXPECT_FALSE(fileExists(undoOriginPath(first)));
}

}  // namespace
}  // namespace varnel
