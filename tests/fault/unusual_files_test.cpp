// Targets that must not be replaced: a read-only file is left alone with a message, and a folder
// given where a file belongs stops the run with a message instead of being written into. Every
// job names the cause of a file it cannot use in one wording, the cause first.
#include <chrono>

#include "fault/fault_files.hpp"
#include "platform/files.hpp"

namespace varnel::fault {
namespace {

using namespace std::chrono_literals;
using testing::ProcessResult;
using testing::runVarnelWithin;

// Used in two ways: removed from a file's mode to make it read-only, and as a mask afterwards to
// see that no write bit has come back.
constexpr fs::perms anyWrite = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;

// The tests share one pattern: put the files of jobFiles into dir, spoil one of them or name a
// folder instead, run a job, and require exit status 1, a message on the error output alone, and a
// folder that still holds what it held before.
class UnusualTarget : public FaultTest {
protected:
    const GeneratedProgram program = generateProgram(4096, 5);
    // Every job with the files it reads and replaces.
    Files jobFiles() const {
        // Returned by value, so a test can add or erase entries in its own copy. The two backups
        // have texts of their own, so a run that renewed a backup before it was refused shows up
        // in the comparison.
        return {{"p.exe", program.bytes},
                {"p.exe.BAK", "the previous backup"},
                {"p.exe.a.txt", comparisonOf(program, everyText)},
                {"p.exe.a.txt.BAK", "the previous comparison backup"},
                {"p.exe.a.ini", translatedIniOf(program)}};
    }
};

// Each job is given a read-only file in the place of the one it would replace, and must neither
// change it nor lift its protection.
TEST_F(UnusualTarget, AReadOnlyFileIsLeftAloneWithAMessage) {
    const std::string writeFailed = "没有写入“@”的权限。";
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
    // The files are put back for each case, which is why the write permission is given back at the
    // end of the loop: the next case writes the same names again.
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
        // One replacement is enough here, as no message has more than one "@"; the one for restore
        // has none, hence the test for npos.
        if (const std::size_t at = message.find('@'); at != std::string::npos)
            message.replace(at, 1, readOnly.string());
        // Searched for anywhere in the output, since extract puts a text of its own before the
        // cause. The order is checked in the last test of this file.
        EXPECT_NE(result.err.find(message), std::string::npos) << result.err;
        EXPECT_EQ(result.out, "");
        expectFolderHolds(dir.path(), files);
        EXPECT_EQ(fs::status(readOnly).permissions() & anyWrite, fs::perms::none);
        // A read-only file cannot be replaced or removed on Windows.
        fs::permissions(readOnly, fs::perms::owner_write, fs::perm_options::add);
    }
}

// The folder takes the place of an input in some cases and of an output in others. It is created
// once and shared, so every run must leave it there and empty.
TEST_F(UnusualTarget, AFolderWhereAFileBelongsStopsTheRun) {
    const std::string isAFolder = "是一个文件夹，不是文件。";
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
        {{"to-ini", "@p.exe.a.txt", "@folder"}, "“@folder”是一个文件夹，不是文件。"},
        {{"from-ini", "@folder", "@p.exe.a.ini"}, isAFolder},
        {{"from-ini", "@p.exe.a.txt", "@folder"}, isAFolder},
    };
    Files files = jobFiles();
    files["folder.BAK"] = program.bytes;  // what restore would put in the folder's place
    putFiles(dir.path(), files);
    fs::create_directory(dir / "folder");
    for (const auto& c : cases) {
        // The whole command goes into the trace because the same job appears with the folder in
        // different positions.
        std::string shown;
        for (const std::string& argument : c.arguments) shown += argument + " ";
        SCOPED_TRACE(shown);
        const ProcessResult result = runVarnelWithin(withPaths(c.arguments, dir.path()), 60s);
        EXPECT_TRUE(result.exited && result.exitStatus == 1) << result.exitStatus << " " << result.out;
        std::string message = c.message;
        // Only one of the messages names the path; the 7 is the length of "@folder". The other
        // messages hold just the wording of the cause and are left as they are.
        if (const std::size_t at = message.find("@folder"); at != std::string::npos)
            message.replace(at, 7, (dir / "folder").string());
        EXPECT_NE(result.err.find(message), std::string::npos) << result.err;
        EXPECT_EQ(result.out, "");
        expectFolderHolds(dir.path(), files, {"folder"});
        EXPECT_TRUE(fs::is_directory(dir / "folder"));
        // An unchanged listing of dir would not show a file written inside the folder, so its
        // content is checked too.
        EXPECT_TRUE(fs::is_empty(dir / "folder"));
    }
}

// Each value needs two things that must agree: its wording in causeText, and the step in the last
// test that brings the file into that state.
enum class Cause { Missing, Folder, ReadOnly, Held };

// The cause as every message words it; "@": the file's path.
std::string causeText(Cause cause) {
    // There is no default, so a compiler that checks enum switches can report a value without a
    // text. Held leaves the switch for the return below it, which also gives the function a result
    // on every path.
    switch (cause) {
        case Cause::Missing: return "“@”不存在。";
        case Cause::Folder: return "“@”是一个文件夹，不是文件。";
        case Cause::ReadOnly: return "没有写入“@”的权限。";
        case Cause::Held: break;
    }
    return "“@”正在被其它程序使用，请关闭它或等它结束后再试。";
}

// Each row names a job, the file to spoil and the way to spoil it. The test rebuilds the folder,
// spoils the file, runs the job, and compares the start of the error output with a message put
// together from the row.
TEST_F(UnusualTarget, EveryJobNamesTheCauseOfAFileItCannotUseFirst) {
    // The texts a message opens with where it has one of its own; the cause follows after a blank line.
    const std::string programUnreadable = "读取“@”失败！请检查文件是否正在被其它程序使用，并且共享方式设置为“禁止读”。";
    // The leading space is part of the message and takes part in the comparison.
    const std::string comparisonUnwritable = " 请检查文件“@”是否正在被其它程序使用，并且共享方式设置为“禁止写”。";
    const std::string noComparison = "Varnel对照文件不存在！请重新选择。";
    const std::string noIni = "ini 文件不存在，请重新选择！";
    const std::string restoreFailed = "还原失败！请检验文件是否正在被使用。";
    const std::string programUntouched = "程序文件未被修改。";
    const std::string comparisonUntouched = "Varnel对照文件未作改动。";
    const std::vector<std::string> extract = {"extract", "@p.exe", "@p.exe.a.txt", "--mode", "ascii-all"};
    const std::vector<std::string> writeBack = {"write-back", "@p.exe", "@p.exe.a.txt"};
    const std::vector<std::string> restore = {"restore", "@p.exe"};
    const std::vector<std::string> toIni = {"to-ini", "@p.exe.a.txt", "@p.exe.a.ini"};
    const std::vector<std::string> fromIni = {"from-ini", "@p.exe.a.txt", "@p.exe.a.ini"};
    const std::vector<std::string> carry = {"carry", "@old.a.txt", "@p.exe.a.txt"};
    struct Case {
        // Refers to one of the argument lists above, so those must stay alive as long as the cases
        // are used.
        const std::vector<std::string>& arguments;
        // The file to spoil, as its key in files and without the "@" used in the arguments.
        std::string file;
        Cause cause;
        std::string lead;        // the message's own text before the cause, if any
        std::string tail;        // what follows the cause
        // When true, the expected text is the lead alone: the cause's wording and the tail are
        // both left out.
        bool causeSaid = false;  // the lead says the cause itself: nothing follows
    };
    // Missing and Folder are tried on inputs as well as on files to be replaced. ReadOnly and Held
    // appear only for the file each job would change.
    const Case cases[] = {
        {extract, "p.exe", Cause::Missing, programUnreadable, ""},
        {writeBack, "p.exe.a.txt", Cause::Missing, noComparison, "", true},
        {toIni, "p.exe.a.txt", Cause::Missing, "", ""},
        {fromIni, "p.exe.a.txt", Cause::Missing, "", comparisonUntouched},
        {fromIni, "p.exe.a.ini", Cause::Missing, noIni, "", true},
        {carry, "old.a.txt", Cause::Missing, "旧版Varnel对照文件“@”不存在，请重新选择！", "", true},
        {carry, "p.exe.a.txt", Cause::Missing, "新版Varnel对照文件“@”不存在，请重新选择！", "", true},

        {extract, "p.exe", Cause::Folder, programUnreadable, ""},
        {extract, "p.exe.a.txt", Cause::Folder, comparisonUnwritable, ""},
        {writeBack, "p.exe", Cause::Folder, "", programUntouched},
        {writeBack, "p.exe.a.txt", Cause::Folder, noComparison, ""},
        {restore, "p.exe", Cause::Folder, restoreFailed, programUntouched},
        {toIni, "p.exe.a.txt", Cause::Folder, "", ""},
        {toIni, "p.exe.a.ini", Cause::Folder, "", "ini 文件未作改动。"},
        {fromIni, "p.exe.a.txt", Cause::Folder, "", comparisonUntouched},
        {fromIni, "p.exe.a.ini", Cause::Folder, noIni, ""},
        {carry, "old.a.txt", Cause::Folder, "", "请重新选择！"},
        {carry, "p.exe.a.txt", Cause::Folder, "", "请重新选择！"},

        {extract, "p.exe.a.txt", Cause::ReadOnly, comparisonUnwritable, ""},
        {writeBack, "p.exe", Cause::ReadOnly, "", programUntouched},
        {restore, "p.exe", Cause::ReadOnly, restoreFailed, programUntouched},
        {toIni, "p.exe.a.ini", Cause::ReadOnly, "", "ini 文件未作改动。"},
        {fromIni, "p.exe.a.txt", Cause::ReadOnly, "", comparisonUntouched},
        {carry, "p.exe.a.txt", Cause::ReadOnly, "", comparisonUntouched},

        // Held by another run, as a second window would hold it.
        {extract, "p.exe.a.txt", Cause::Held, comparisonUnwritable, ""},
        {writeBack, "p.exe", Cause::Held, "", programUntouched},
        {restore, "p.exe", Cause::Held, restoreFailed, programUntouched},
        {toIni, "p.exe.a.ini", Cause::Held, "", "ini 文件未作改动。"},
        {fromIni, "p.exe.a.txt", Cause::Held, "", comparisonUntouched},
        {carry, "p.exe.a.txt", Cause::Held, "", comparisonUntouched},
    };
    Files files = jobFiles();
    files["old.a.txt"] = comparisonOf(program, everyText);
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& argument : c.arguments) shown += argument + " ";
        SCOPED_TRACE(shown + "| " + c.file);
        for (const fs::directory_entry& entry : fs::directory_iterator(dir.path())) {
            // A ReadOnly case leaves its file unwritable, and Windows will not remove such a file,
            // so the permission comes first. Clearing everything also removes a directory left by
            // a Folder case, which would stand where a file has to be written.
            fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add);
            fs::remove_all(entry.path());
        }
        putFiles(dir.path(), files);
        const fs::path file = dir / c.file;
        // What the folder must hold after the run. It starts as the full set and loses the file
        // that the case removes; a read-only or held file stays in it and must keep its bytes.
        Files left = files;
        // Names expected in the folder that have no bytes to compare, here the directory standing
        // in for a file.
        std::set<std::string> alsoThere;
        // Declared outside the switch so that the lock lasts through the run; inside the Held
        // branch it would be released before the program started.
        std::optional<FileLock> held;
        switch (c.cause) {
            case Cause::Missing:
                fs::remove(file);
                left.erase(c.file);
                break;
            case Cause::Folder:
                // A directory cannot be created while a file has its name, so the file goes first.
                fs::remove(file);
                fs::create_directory(file);
                left.erase(c.file);
                alsoThere.insert(c.file);
                break;
            case Cause::ReadOnly: fs::permissions(file, anyWrite, fs::perm_options::remove); break;
            case Cause::Held: {
                LockFailure failure = LockFailure::None;
                held = FileLock::acquire(file, failure);
                // Without the lock the job would find nothing wrong with the file, and the case
                // would fail for a misleading reason.
                ASSERT_TRUE(held);
                break;
            }
        }

        const ProcessResult result = runVarnelWithin(withPaths(c.arguments, dir.path()), 60s);
        // The cause follows a lead after a blank line, or opens the message when there is no lead.
        // For restore on a held file this gives restoreFailed, a blank line, the "in use" text and
        // programUntouched; for from-ini with its comparison file missing, just the "does not
        // exist" text and comparisonUntouched.
        std::string expected =
            c.lead + (c.causeSaid ? "" : (c.lead.empty() ? "" : "\r\n\r\n") + causeText(c.cause) + c.tail);
        // Lead and cause can both name the file, as for extract with p.exe missing, so every "@"
        // is replaced.
        for (std::size_t at; (at = expected.find('@')) != std::string::npos;) expected.replace(at, 1, file.string());
        EXPECT_TRUE(result.exited && result.exitStatus == 1) << result.exitStatus << " " << result.out;
        // Matching from the first character is what proves the order: the cause may be preceded by
        // the row's lead and by nothing else.
        EXPECT_TRUE(result.err.starts_with(expected)) << result.err << "\nexpected: " << expected;
        EXPECT_EQ(result.out, "");
        // Releases the lock before the folder's files are read for the comparison.
        held.reset();
        expectFolderHolds(dir.path(), left, alsoThere);
    }
}

}  // namespace
}  // namespace varnel::fault
