// Files only POSIX has: FIFOs are refused at once instead of blocking the run, and a symlinked
// program is written through its link.
#include <sys/stat.h>

#include <chrono>

#include "fault/fault_files.hpp"

namespace varnel::fault {
namespace {

using namespace std::chrono_literals;
using testing::ProcessResult;
using testing::runVarnelWithin;

class SpecialFile : public FaultTest {
protected:
    const GeneratedProgram program = generateProgram(4096, 5);
};

TEST_F(SpecialFile, AFifoIsRefusedPromptlyWhereverItIsGiven) {
    struct Case {
        std::vector<std::string> arguments;  // "@name": the file `name` in the folder, "fifo" is the FIFO
    };
    std::vector<Case> cases;
    for (const char* mode : {"ascii-va", "ascii-all", "delphi", "unicode-va", "unicode-all", "vb"})
        cases.push_back({{"extract", "@fifo", "@out.txt", "--mode", mode}});
    cases.push_back({{"extract", "@p.exe", "@fifo", "--mode", "ascii-all"}});
    cases.push_back({{"write-back", "@fifo", "@p.exe.a.txt"}});
    cases.push_back({{"write-back", "@p.exe", "@fifo"}});

    const Files files = {{"p.exe", program.bytes}, {"p.exe.a.txt", comparisonOf(program, everyText)}};
    putFiles(dir.path(), files);
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
    for (const Case& c : cases) {
        std::vector<std::string> arguments;
        std::string shown;
        for (const std::string& argument : c.arguments) {
            arguments.push_back(argument.starts_with("@") ? (dir / argument.substr(1)).string() : argument);
            shown += argument + " ";
        }
        SCOPED_TRACE(shown);
        // Nobody opens the other end: a run that opens the FIFO waits until it is killed.
        const ProcessResult result = runVarnelWithin(arguments, 3s);
        EXPECT_FALSE(result.timedOut) << "blocked on the FIFO";
        EXPECT_TRUE(result.exited && result.exitStatus == 1) << result.exitStatus;
        EXPECT_NE(result.err, "");
        EXPECT_EQ(result.out, "");
        EXPECT_TRUE(fs::is_fifo(dir / "fifo"));
        expectFolderHolds(dir.path(), files, {"fifo"});
    }
}

TEST_F(SpecialFile, WriteBackThroughASymlinkWritesTheLinkedProgram) {
    fs::create_directories(dir / "real");
    putFiles(dir / "real", {{"p.exe", program.bytes}});
    // Relative, so it only leads to the program from the link's own folder.
    fs::create_symlink("real/p.exe", dir / "p.exe");
    putFiles(dir.path(), {{"p.exe.a.txt", comparisonOf(program, everyText)}});

    const ProcessResult result =
        runVarnelWithin({"write-back", (dir / "p.exe").string(), (dir / "p.exe.a.txt").string()}, 60s);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_TRUE(fs::is_symlink(dir / "p.exe"));
    EXPECT_EQ(fs::read_symlink(dir / "p.exe"), "real/p.exe");
    EXPECT_TRUE(fileBytes(dir / "real" / "p.exe") == translatedProgram(program, everyText));
    EXPECT_TRUE(fileBytes(dir / "p.exe.BAK") == program.bytes);
    EXPECT_EQ(testing::folderEntries(dir.path()), (std::set<std::string>{"p.exe", "p.exe.BAK", "p.exe.a.txt", "real"}));
    EXPECT_EQ(testing::folderEntries(dir / "real"), std::set<std::string>{"p.exe"});
}

}  // namespace
}  // namespace varnel::fault
