// Files only POSIX has: FIFOs are refused at once instead of blocking the run, a symlinked
// program is written through its link, and a symlink planted under a name the program makes up
// is replaced itself, never written through.
#include <sys/stat.h>

#include <chrono>

#include "fault/fault_files.hpp"

namespace varnel::fault {
namespace {

using namespace std::chrono_literals;
using testing::ProcessResult;
using testing::runVarnelWithin;

// Each test puts files into dir, runs the program on them as a separate process, and then judges
// the run by its exit status, its messages and what the folder holds. GoogleTest builds a new
// fixture object for each test, so nothing carries over from one test to the next through program.
class SpecialFile : public FaultTest {
protected:
    // Const because the same bytes are both the input written to disk and the expected value
    // compared with afterwards.
    const GeneratedProgram program = generateProgram(4096, 5);
};

TEST_F(SpecialFile, AFifoIsRefusedPromptlyWhereverItIsGiven) {
    // The "@" in these texts stands for the FIFO's path, which the loop below fills in once per
    // occurrence.
    const std::string notAFile = "“@”不是普通文件。";
    const std::string programUnreadable = "读取“@”失败！请检查文件是否正在被其它程序使用，并且共享方式设置为“禁止读”。";
    struct Case {
        std::vector<std::string> arguments;  // "@name": the file `name` in the folder, "fifo" is the FIFO
        std::string message;                 // how the message starts; "@": the FIFO's path
    };
    std::vector<Case> cases;
    // out.txt is in neither files nor the extra names checked at the end, so a refused extraction
    // must not leave an output file behind.
    for (const char* mode : {"ascii-va", "ascii-all", "delphi", "unicode-va", "unicode-all", "vb"})
        cases.push_back({{"extract", "@fifo", "@out.txt", "--mode", mode}, programUnreadable + "\r\n\r\n" + notAFile});
    cases.push_back({{"extract", "@p.exe", "@fifo", "--mode", "ascii-all"},
                     " 请检查文件“@”是否正在被其它程序使用，并且共享方式设置为“禁止写”。\r\n\r\n" + notAFile});
    // From here on, a FIFO given in place of the file the job would change adds a sentence saying
    // that file was left as it was; a FIFO given as a mere input gets the cause alone.
    cases.push_back({{"write-back", "@fifo", "@p.exe.a.txt"}, notAFile + "程序文件未被修改。"});
    cases.push_back({{"write-back", "@p.exe", "@fifo"}, notAFile});
    cases.push_back({{"to-ini", "@fifo", "@p.exe.a.ini"}, notAFile});
    cases.push_back({{"to-ini", "@p.exe.a.txt", "@fifo"}, notAFile + "ini 文件未作改动。"});
    cases.push_back({{"from-ini", "@fifo", "@p.exe.a.ini"}, notAFile + "Varnel对照文件未作改动。"});
    cases.push_back({{"from-ini", "@p.exe.a.txt", "@fifo"}, notAFile});
    cases.push_back({{"carry", "@fifo", "@p.exe.a.txt"}, notAFile});
    cases.push_back({{"carry", "@p.exe.a.txt", "@fifo"}, notAFile + "Varnel对照文件未作改动。"});

    const Files files = {{"p.exe", program.bytes},
                         {"p.exe.a.txt", comparisonOf(program, everyText)},
                         {"p.exe.a.ini", translatedIniOf(program)}};
    putFiles(dir.path(), files);
    // One FIFO serves all the cases, so each run must leave it in place for the next. Without it
    // the cases would test a missing file instead, hence the ASSERT.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
    for (const Case& c : cases) {
        std::vector<std::string> arguments;
        std::string shown;
        for (const std::string& argument : c.arguments) {
            // "@p.exe" becomes the full path of p.exe in the folder, while "extract" or "--mode"
            // passes unchanged. The trace keeps the short "@" form.
            arguments.push_back(argument.starts_with("@") ? (dir / argument.substr(1)).string() : argument);
            shown += argument + " ";
        }
        SCOPED_TRACE(shown);
        // Nobody opens the other end: a run that opens the FIFO waits until it is killed.
        const ProcessResult result = runVarnelWithin(arguments, 3s);
        // Checked apart from the exit status, so that a blocked run is told from one that stopped
        // with the wrong status.
        EXPECT_FALSE(result.timedOut) << "blocked on the FIFO";
        EXPECT_TRUE(result.exited && result.exitStatus == 1) << result.exitStatus;
        std::string message = c.message;
        // A loop, because a message can name the path twice: extract from the FIFO gives the read
        // failure and then the cause, each with its own "@". The search restarts at the front
        // after each replacement, so the folder's path must hold no "@" itself.
        for (std::size_t at; (at = message.find('@')) != std::string::npos;)
            message.replace(at, 1, (dir / "fifo").string());
        // Only the start is compared; the message may go on after the expected text.
        EXPECT_TRUE(result.err.starts_with(message)) << result.err << "\nexpected: " << message;
        EXPECT_EQ(result.out, "");
        EXPECT_TRUE(fs::is_fifo(dir / "fifo"));
        expectFolderHolds(dir.path(), files, {"fifo"});
    }
}

// The link and the comparison file lie in dir, the program itself in dir/real. The test pins down
// which folder gets what: the new bytes go to the real file, the backup goes beside the link under
// the link's name.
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
    // read_symlink returns the stored text without resolving it, so this also fails if the link
    // was made anew with an absolute path to the same program.
    EXPECT_EQ(fs::read_symlink(dir / "p.exe"), "real/p.exe");
    EXPECT_TRUE(fileBytes(dir / "real" / "p.exe") == translatedProgram(program, everyText));
    EXPECT_TRUE(fileBytes(dir / "p.exe.BAK") == program.bytes);
    EXPECT_EQ(testing::folderEntries(dir.path()), (std::set<std::string>{"p.exe", "p.exe.BAK", "p.exe.a.txt", "real"}));
    // Neither a backup nor a working file may be left beside the real program.
    EXPECT_EQ(testing::folderEntries(dir / "real"), std::set<std::string>{"p.exe"});
}

// Each case plants links under the names its run will write, pointing at victim files in a
// subfolder. After the run the victims must be unchanged and the names must be ordinary files with
// content.
TEST_F(SpecialFile, ASymlinkUnderADerivedNameIsReplacedNotFollowed) {
    // One translation that fits and one too long for its place, which goes to the report.
    const PlantedText& fits = program.texts[0];
    const PlantedText& tooLong = program.texts[1];
    // Two records written by hand, each an empty line, "offset:text", and the translation on the
    // next line. The second translation is its original plus 23 characters, which makes write-back
    // produce the report that the first case plants a link for.
    const std::string withOverlong = "\r\n" + std::to_string(fits.offset) + ":" + fits.text + "\r\n" +
                                     swapCase(fits.text) + "\r\n\r\n" + std::to_string(tooLong.offset) + ":" +
                                     tooLong.text + "\r\n" + tooLong.text + " and a good deal longer\r\n";
    struct Case {
        const char* name;
        Files files;
        std::vector<std::string> arguments;
        std::vector<std::string> planted;  // the derived names the run writes, each a link to a victim
    };
    // No planted name is among its case's files, so creating the link never meets an existing
    // file. Where a backup name is planted, the file to be backed up is supplied, such as the old
    // ini for to-ini.
    const std::vector<Case> cases = {
        {"write-back",
         {{"p.exe", program.bytes}, {"p.exe.a.txt", withOverlong}},
         {"write-back", "@p.exe", "@p.exe.a.txt"},
         {"p.exe.BAK", "p.exe.a.txt_超长字串.txt"}},
        {"extract",
         {{"p.exe", program.bytes}, {"p.exe.a.txt", comparisonOf(program, everyText)}},
         {"extract", "@p.exe", "@p.exe.a.txt", "--mode", "ascii-all"},
         {"p.exe.a.txt.BAK"}},
        {"from-ini",
         {{"p.exe.a.txt", comparisonOf(program)}, {"p.exe.a.ini", translatedIniOf(program)}},
         {"from-ini", "@p.exe.a.txt", "@p.exe.a.ini"},
         {"p.exe.a.txt.BAK"}},
        {"to-ini",
         {{"p.exe.a.txt", comparisonOf(program, everyText)}, {"p.exe.a.ini", "1=old\r\n"}},
         {"to-ini", "@p.exe.a.txt", "@p.exe.a.ini"},
         {"p.exe.a.ini.BAK"}},
        {"carry",
         {{"old.a.txt", comparisonOf(program, everyText)}, {"p.exe.a.txt", comparisonOf(program)}},
         {"carry", "@old.a.txt", "@p.exe.a.txt", "--report", "@carry-report.txt"},
         {"p.exe.a.txt.BAK", "carry-report.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // This removes the folder itself along with the last case's links and victims;
        // create_directories then makes both it and the subfolder again.
        fs::remove_all(dir.path());
        fs::create_directories(dir / "elsewhere");
        putFiles(dir.path(), c.files);
        // Planted names are expected from the start, since a replaced link keeps its name.
        // Comparing the whole set also shows any working file left behind.
        std::set<std::string> expected = {"elsewhere"};
        for (const auto& [name, bytes] : c.files) expected.insert(name);
        for (const std::string& name : c.planted) {
            const fs::path victim = dir / "elsewhere" / (name + ".victim");
            testing::writeBytes(victim, "not to be touched");
            // Sets exactly 0600, whatever the umask. A run that changed permissions through the
            // link would leave the content alone, so the mode is checked separately below.
            fs::permissions(victim, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
            fs::create_symlink(victim, dir / name);
            expected.insert(name);
        }

        const ProcessResult result = runVarnelWithin(withPaths(c.arguments, dir.path()), 60s);
        EXPECT_TRUE(result.exited && result.exitStatus == 0) << result.err;
        EXPECT_EQ(testing::folderEntries(dir.path()), expected);
        for (const std::string& name : c.planted) {
            const fs::path victim = dir / "elsewhere" / (name + ".victim");
            EXPECT_EQ(fileBytes(victim), "not to be touched") << name << " was written through its link";
            EXPECT_EQ(fs::status(victim).permissions(), fs::perms::owner_read | fs::perms::owner_write) << name;
            // is_symlink looks at the entry itself, but is_regular_file follows links and would
            // accept the planted one, so both checks are needed.
            EXPECT_FALSE(fs::is_symlink(dir / name)) << name << " is still the planted link";
            EXPECT_TRUE(fs::is_regular_file(dir / name)) << name;
            EXPECT_NE(fileBytes(dir / name), "") << name;
        }
    }
}

}  // namespace
}  // namespace varnel::fault
