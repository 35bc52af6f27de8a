// Windows's own unusual files. A file that another program holds open without sharing (share
// mode 0), as an editor or a running copy of the program may: every job stops with the message it
// gives where another run holds the file or the file cannot be read, never crashes, and changes
// nothing; the message says that another program uses the file. A device name stands where POSIX
// has a FIFO.
#include <windows.h>

#include <chrono>

#include "fault/fault_files.hpp"

namespace varnel::fault {
namespace {

using namespace std::chrono_literals;
using testing::ProcessResult;
using testing::runVarnelWithin;

// The file opened by this test with no sharing at all, until the object goes.
class HeldWithoutSharing {
public:
    explicit HeldWithoutSharing(const fs::path& path)
        : handle_(CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {}
    ~HeldWithoutSharing() {
        if (held()) CloseHandle(handle_);
    }
    HeldWithoutSharing(const HeldWithoutSharing&) = delete;
    HeldWithoutSharing& operator=(const HeldWithoutSharing&) = delete;

    bool held() const { return handle_ != INVALID_HANDLE_VALUE; }

private:
    HANDLE handle_;
};

class SpecialFile : public FaultTest {};

TEST_F(SpecialFile, AFileHeldWithoutSharingStopsEveryJobWithAMessage) {
    const GeneratedProgram program = generateProgram(4096, 5);
    const Files files = {{"p.exe", program.bytes},
                         {"p.exe.BAK", "the previous backup"},
                         {"p.exe.a.txt", comparisonOf(program, everyText)},
                         {"p.exe.a.txt.BAK", "the previous comparison backup"},
                         {"p.exe.a.ini", translatedIniOf(program)},
                         {"old.a.txt", comparisonOf(program, everyText)}};
    // Every message names the cause, after the message's own text where it has one.
    const std::string inUse = "“@”正在被其它程序使用，请关闭它或等它结束后再试。";
    const std::string restoreFailed = "还原失败！请检验文件是否正在被使用。\r\n\r\n";
    const struct {
        std::vector<std::string> arguments;
        std::string held;
        std::string messageStart;  // "@": the held file's path
    } cases[] = {
        {{"extract", "@p.exe", "@p.exe.a.txt", "--mode", "ascii-all"},
         "p.exe",
         "读取“@”失败！请检查文件是否正在被其它程序使用，并且共享方式设置为“禁止读”。\r\n\r\n" + inUse},
        {{"extract", "@p.exe", "@p.exe.a.txt", "--mode", "ascii-all"},
         "p.exe.a.txt",
         " 请检查文件“@”是否正在被其它程序使用，并且共享方式设置为“禁止写”。\r\n\r\n" + inUse},
        {{"write-back", "@p.exe", "@p.exe.a.txt"}, "p.exe", inUse + "程序文件未被修改。"},
        {{"write-back", "@p.exe", "@p.exe.a.txt"}, "p.exe.a.txt", inUse},
        {{"restore", "@p.exe"}, "p.exe", restoreFailed + inUse + "程序文件未被修改。"},
        {{"restore", "@p.exe"}, "p.exe.BAK", restoreFailed + inUse},
        {{"from-ini", "@p.exe.a.txt", "@p.exe.a.ini"}, "p.exe.a.txt", inUse + "Varnel对照文件未作改动。"},
        {{"from-ini", "@p.exe.a.txt", "@p.exe.a.ini"}, "p.exe.a.ini", inUse},
        {{"to-ini", "@p.exe.a.txt", "@p.exe.a.ini"}, "p.exe.a.txt", inUse},
        {{"to-ini", "@p.exe.a.txt", "@p.exe.a.ini"}, "p.exe.a.ini", inUse + "ini 文件未作改动。"},
        {{"carry", "@old.a.txt", "@p.exe.a.txt"}, "old.a.txt", inUse},
        {{"carry", "@old.a.txt", "@p.exe.a.txt"}, "p.exe.a.txt", inUse + "Varnel对照文件未作改动。"},
    };
    putFiles(dir.path(), files);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments[0] + ", " + c.held + " held");
        const fs::path held = dir / c.held;
        std::string message = c.messageStart;
        for (std::size_t at; (at = message.find('@')) != std::string::npos;) message.replace(at, 1, held.string());
        ProcessResult result;
        {
            const HeldWithoutSharing hold(held);
            ASSERT_TRUE(hold.held());
            result = runVarnelWithin(withPaths(c.arguments, dir.path()), 60s);
        }
        EXPECT_TRUE(result.exited && result.exitStatus == 1) << result.exitStatus << " " << result.out;
        EXPECT_TRUE(result.err.starts_with(message)) << result.err << "\nexpected: " << message;
        EXPECT_EQ(result.out, "");
        expectFolderHolds(dir.path(), files);
    }
}

// A device opens as something other than a file on a disk: never read as a program, never
// replaced.
TEST_F(SpecialFile, TheNullDeviceIsRefusedPromptlyWhereverItIsGiven) {
    const GeneratedProgram program = generateProgram(4096, 5);
    std::vector<std::vector<std::string>> cases;
    for (const char* mode : {"ascii-va", "ascii-all", "delphi", "unicode-va", "unicode-all", "vb"})
        cases.push_back({"extract", "NUL", "@out.txt", "--mode", mode});
    cases.push_back({"extract", "@p.exe", "NUL", "--mode", "ascii-all"});
    cases.push_back({"write-back", "NUL", "@p.exe.a.txt"});
    cases.push_back({"write-back", "@p.exe", "NUL"});
    cases.push_back({"to-ini", "@p.exe.a.txt", "NUL"});
    cases.push_back({"from-ini", "NUL", "@p.exe.a.ini"});

    const Files files = {{"p.exe", program.bytes},
                         {"p.exe.a.txt", comparisonOf(program, everyText)},
                         {"p.exe.a.ini", translatedIniOf(program)}};
    putFiles(dir.path(), files);
    for (const std::vector<std::string>& arguments : cases) {
        std::string shown;
        for (const std::string& argument : arguments) shown += argument + " ";
        SCOPED_TRACE(shown);
        const ProcessResult result = runVarnelWithin(withPaths(arguments, dir.path()), 10s);
        EXPECT_FALSE(result.timedOut) << "blocked on the device";
        EXPECT_TRUE(result.exited && result.exitStatus == 1) << result.exitStatus;
        EXPECT_NE(result.err.find("“NUL”"), std::string::npos) << result.err;
        EXPECT_EQ(result.out, "");
        expectFolderHolds(dir.path(), files);
    }
}

}  // namespace
}  // namespace varnel::fault
