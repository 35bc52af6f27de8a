// Targets that must not be replaced: a read-only file is left alone with a message, and a folder
// given where a file belongs stops the run with a message instead of being written into.
#include <chrono>

#include "fault/fault_files.hpp"

namespace varnel::fault {
namespace {

using namespace std::chrono_literals;
using testing::ProcessResult;
using testing::runVarnelWithin;

constexpr fs::perms anyWrite = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;

class UnusualTarget : public FaultTest {
protected:
    const GeneratedProgram program = generateProgram(4096, 5);
    // Every job with the files it reads and replaces.
    Files jobFiles() const {
        return {{"p.exe", program.bytes},
                {"p.exe.BAK", "the previous backup"},
                {"p.exe.a.txt", comparisonOf(program, everyText)},
                {"p.exe.a.txt.BAK", "the previous comparison backup"},
                {"p.exe.a.ini", translatedIniOf(program)}};
    }
};

TEST_F(UnusualTarget, AReadOnlyFileIsLeftAloneWithAMessage) {
    const std::string writeFailed = "写入“@”失败！";
    const struct {
        std::vector<std::string> arguments;
        std::string readOnly;
        std::string message;  // "@": the read-only file's path
    } cases[] = {
        {{"write-back", "@p.exe", "@p.exe.a.txt"}, "p.exe", writeFailed},
        {{"restore", "@p.exe"}, "p.exe", "还原失败！"},
        {{"extract", "@p.exe", "@p.exe.a.txt", "--mode", "ascii-all"}, "p.exe.a.txt", writeFailed},
        {{"from-ini", "@p.exe.a.txt", "@p.exe.a.ini"}, "p.exe.a.txt", writeFailed},
        {{"to-ini", "@p.exe.a.txt", "@p.exe.a.ini"}, "p.exe.a.ini", writeFailed},
    };
    const Files files = jobFiles();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments[0]);
        putFiles(dir.path(), files);
        const fs::path readOnly = dir / c.readOnly;
        // On Windows this is the read-only attribute. The POSIX tests run as root, who may write
        // anything: the mode bits are what counts.
        fs::permissions(readOnly, anyWrite, fs::perm_options::remove);

        const ProcessResult result = runVarnelWithin(withPaths(c.arguments, dir.path()), 60s);
        EXPECT_TRUE(result.exited && result.exitStatus == 1) << result.exitStatus << " " << result.out;
        std::string message = c.message;
        if (const std::size_t at = message.find('@'); at != std::string::npos)
            message.replace(at, 1, readOnly.string());
        EXPECT_NE(result.err.find(message), std::string::npos) << result.err;
        EXPECT_EQ(result.out, "");
        expectFolderHolds(dir.path(), files);
        EXPECT_EQ(fs::status(readOnly).permissions() & anyWrite, fs::perms::none);
        // A read-only file cannot be replaced or removed on Windows.
        fs::permissions(readOnly, fs::perms::owner_write, fs::perm_options::add);
    }
}

TEST_F(UnusualTarget, AFolderWhereAFileBelongsStopsTheRun) {
    const std::string isAFolder = "这是一个文件夹，不是文件。";
    const struct {
        std::vector<std::string> arguments;
        std::string message;
    } cases[] = {
        {{"extract", "@folder", "@p.exe.a.txt", "--mode", "ascii-all"}, isAFolder},
        {{"extract", "@p.exe", "@folder", "--mode", "ascii-all"}, isAFolder},
        {{"write-back", "@folder", "@p.exe.a.txt"}, isAFolder},
        {{"write-back", "@p.exe", "@folder"}, isAFolder},
        {{"restore", "@folder"}, "还原失败！"},
        {{"to-ini", "@folder", "@p.exe.a.ini"}, isAFolder},
        {{"to-ini", "@p.exe.a.txt", "@folder"}, "写入“@folder”失败！"},
        {{"from-ini", "@folder", "@p.exe.a.ini"}, isAFolder},
        {{"from-ini", "@p.exe.a.txt", "@folder"}, isAFolder},
    };
    Files files = jobFiles();
    files["folder.BAK"] = program.bytes;  // what restore would put in the folder's place
    putFiles(dir.path(), files);
    fs::create_directory(dir / "folder");
    for (const auto& c : cases) {
        std::string shown;
        for (const std::string& argument : c.arguments) shown += argument + " ";
        SCOPED_TRACE(shown);
        const ProcessResult result = runVarnelWithin(withPaths(c.arguments, dir.path()), 60s);
        EXPECT_TRUE(result.exited && result.exitStatus == 1) << result.exitStatus << " " << result.out;
        std::string message = c.message;
        if (const std::size_t at = message.find("@folder"); at != std::string::npos)
            message.replace(at, 7, (dir / "folder").string());
        EXPECT_NE(result.err.find(message), std::string::npos) << result.err;
        EXPECT_EQ(result.out, "");
        expectFolderHolds(dir.path(), files, {"folder"});
        EXPECT_TRUE(fs::is_directory(dir / "folder"));
        EXPECT_TRUE(fs::is_empty(dir / "folder"));
    }
}

}  // namespace
}  // namespace varnel::fault
