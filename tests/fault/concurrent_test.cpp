// A second run on a file that another run holds locked is refused and changes nothing; runs
// that race each other never lose what a completed run wrote.
#include <chrono>
#include <cstdio>
#include <thread>

#include "fault/fault_files.hpp"

namespace varnel::fault {
namespace {

using namespace std::chrono_literals;
using testing::HeldLock;
using testing::ProcessResult;
using testing::RunningVarnel;
using testing::runVarnelWithin;

// Runs varnel commands as separate processes and judges them by exit status, messages and the
// bytes left on disk. The first test holds the lock itself while a command runs, so the refusal
// does not depend on timing. The second starts two write-backs at a range of time lags and derives
// the expected program file from which of them report success. Both lay out their files again
// before each case or round, because a completed run changes them.
class ConcurrentRun : public FaultTest {};

TEST_F(ConcurrentRun, ASecondRunOnALockedFileIsRefusedAndChangesNothing) {
    const GeneratedProgram program = generateProgram(4096, 3);
    struct Case {
        const char* name;
        Files files;
        std::string locked;  // the file the first run holds
        std::vector<std::string> arguments;
        std::string messagePart;
    };
    const Case cases[] = {
        {"extract",
         {{"p.exe", program.bytes}, {"p.exe.a.txt", "the first run's comparison file"}},
         "p.exe.a.txt",
         {"extract", "@p.exe", "@p.exe.a.txt", "--mode", "ascii-all"},
         "禁止写"},
        {"write-back",
         {{"p.exe", program.bytes},
          {"p.exe.BAK", "the previous backup"},
          {"p.exe.a.txt", comparisonOf(program, everyText)}},
         "p.exe",
         {"write-back", "@p.exe", "@p.exe.a.txt"},
         ""},
        {"restore",
         {{"p.exe", translatedProgram(program, everyText)}, {"p.exe.BAK", program.bytes}},
         "p.exe",
         {"restore", "@p.exe"},
         ""},
        {"from-ini",
         {{"c.a.txt", comparisonOf(program)},
          {"c.a.txt.BAK", "the previous backup"},
          {"c.a.ini", translatedIniOf(program)}},
         "c.a.txt",
         {"from-ini", "@c.a.txt", "@c.a.ini"},
         ""},
        {"write-back of resources",
         {{"r.exe", resourceJobFiles().program},
          {"r.exe.BAK", "the previous backup"},
          {"r.exe.r.txt", resourceJobFiles().comparison}},
         "r.exe",
         {"write-back", "@r.exe", "@r.exe.r.txt"},
         ""},
        {"from-xliff",
         {{"c.a.txt", comparisonOf(program)},
          {"c.a.txt.BAK", "the previous backup"},
          {"c.a.xlf", translatedXliffOf(comparisonOf(program))}},
         "c.a.txt",
         {"from-xliff", "@c.a.txt", "@c.a.xlf"},
         ""},
        // A second run would back up the first run's new ini over the translated one's backup.
        {"to-ini",
         {{"c.a.txt", comparisonOf(program)}, {"c.a.ini", translatedIniOf(program)}, {"c.a.ini.BAK", "old"}},
         "c.a.ini",
         {"to-ini", "@c.a.txt", "@c.a.ini"},
         "正在被其它程序使用"},
    };
    plantUndoCopy();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = dir / c.name;
        fs::create_directories(folder);
        putFiles(folder, c.files);
        const std::vector<std::string> arguments = withPaths(c.arguments, folder);
        {
            const HeldLock lock(folder / c.locked);
            ASSERT_TRUE(lock.held());
            const ProcessResult refused = runVarnelWithin(arguments, 30s);
            EXPECT_TRUE(refused.exited && refused.exitStatus == 1) << refused.exitStatus << " " << refused.out;
            EXPECT_NE(refused.err, "");
            EXPECT_NE(refused.err.find(c.messagePart), std::string::npos) << refused.err;
            EXPECT_EQ(refused.out, "");
            expectFolderHolds(folder, c.files);
            expectFolderHolds(undoFolder(), {{"wevo731.tmp", "the window's undo copy"}});
        }
        // Once the lock is gone the same run goes through: the lock was what stopped it.
        putFiles(folder, c.files);
        const ProcessResult unlocked = runVarnelWithin(arguments, 30s);
        EXPECT_EQ(unlocked.exitStatus, 0) << unlocked.err;
    }
}

TEST_F(ConcurrentRun, RacingWriteBacksKeepEveryCompletedRunsTranslations) {
    const GeneratedProgram& program = largeProgram();
    const auto even = [](std::size_t k) { return k % 2 == 0; };
    const auto odd = [](std::size_t k) { return k % 2 == 1; };
    // Each lists only its own texts: a text the other run has translated no longer matches.
    putFiles(dir.path(), {{"even.a.txt", translationsOf(program, even)}, {"odd.a.txt", translationsOf(program, odd)}});
    // The three states that completed runs can leave; the rounds compare the program file and its
    // backup with them byte for byte.
    const std::string evenOnly = translatedProgram(program, even);
    const std::string oddOnly = translatedProgram(program, odd);
    const std::string both = translatedProgram(program, everyText);
    const fs::path target = dir / "p.exe";

    // How long one run takes, so that the second run can start from together with the first to
    // just after it has ended, when it may still find the old program file under its name.
    putFiles(dir.path(), {{"p.exe", program.bytes}});
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(runVarnelWithin({"write-back", target.string(), (dir / "even.a.txt").string()}, 60s).exitStatus, 0);
    const auto duration =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);

    int bothCompleted = 0, oneRefused = 0;
    for (const int percent : {0, 0, 20, 40, 60, 80, 90, 100, 110, 130}) {
        // Multiplies before dividing because the arithmetic is on integers: a run of 250000 µs at
        // 20 percent gives 50000 µs, while 20 / 100 on its own would be 0.
        const auto lag = duration * percent / 100;
        SCOPED_TRACE("second run " + std::to_string(lag.count()) + " µs later");
        // A backup left by the timing run or an earlier round could pass the check below without
        // this round having written one.
        fs::remove(dir / "p.exe.BAK");
        putFiles(dir.path(), {{"p.exe", program.bytes}});
        RunningVarnel first({"write-back", target.string(), (dir / "even.a.txt").string()});
        std::this_thread::sleep_for(lag);
        RunningVarnel second({"write-back", target.string(), (dir / "odd.a.txt").string()});
        // Both processes are already running, so waiting for the first one does not put them in
        // sequence.
        const ProcessResult evenRun = first.finish(60s);
        const ProcessResult oddRun = second.finish(60s);
        for (const ProcessResult* run : {&evenRun, &oddRun}) {
            EXPECT_TRUE(run->exited && (run->exitStatus == 0 || run->exitStatus == 1)) << run->exitStatus;
            if (run->exitStatus == 1) {
                EXPECT_NE(run->err, "");
            }
        }
        const bool evenDone = evenRun.exitStatus == 0;
        const bool oddDone = oddRun.exitStatus == 0;
        // One run may be refused because the other holds the file, but then that other run has to
        // complete.
        EXPECT_TRUE(evenDone || oddDone) << "a lock held by nobody refused a run";
        // Two successes require both sets of translations: if the later run had worked from the
        // bytes it found before the earlier one replaced the file, only its own set would remain.
        const std::string& expected = evenDone && oddDone ? both
                                      : evenDone          ? evenOnly
                                      : oddDone           ? oddOnly
                                                          : program.bytes;
        const std::string found = fileBytes(target);
        EXPECT_TRUE(found == expected) << "even " << (evenDone ? "completed" : "refused") << ", odd "
                                       << (oddDone ? "completed" : "refused") << "; the program holds "
                                       << (found == program.bytes ? "no translations"
                                           : found == evenOnly    ? "the even run's translations only"
                                           : found == oddOnly     ? "the odd run's translations only"
                                           : found == both        ? "both runs' translations"
                                                                  : "something else");
        const std::string backup = fileBytes(dir / "p.exe.BAK");
        // A backup holds the program as it was before a completed run: the original bytes, or one
        // run's translations when the other followed it. It can't hold both sets, since no third
        // run comes after them.
        EXPECT_TRUE(backup == program.bytes || backup == evenOnly || backup == oddOnly) << "a backup of no state";
        EXPECT_EQ(testing::folderEntries(dir.path()),
                  (std::set<std::string>{"p.exe", "p.exe.BAK", "even.a.txt", "odd.a.txt"}));
        if (HasFailure()) return;
        (evenDone && oddDone ? bothCompleted : oneRefused) += 1;
    }
    // The split depends on timing, so it is printed and not checked; the two counts add up to the
    // ten lags.
    std::printf("racing write-backs: %d rounds both completed, %d rounds one was refused\n", bothCompleted, oneRefused);
}

}  // namespace
}  // namespace varnel::fault
