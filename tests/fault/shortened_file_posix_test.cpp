// A program or comparison file shortened by another program while a write-back runs: the run
// never dies of it (a mapped page past the new end would be SIGBUS), and whatever it ends with,
// the backup and the program are files that some consistent state explains.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "fault/fault_files.hpp"

namespace varnel::fault {
namespace {

using namespace std::chrono_literals;
using testing::ProcessResult;
using testing::RunningVarnel;
using testing::runVarnelWithin;

class ShortenedFile : public FaultTest {};

TEST_F(ShortenedFile, AWriteBackNeverDiesOfAFileShortenedUnderIt) {
    const GeneratedProgram& program = largeProgram();
    const std::string comparison = comparisonOf(program, everyText);
    const std::string translated = translatedProgram(program, everyText);
    const fs::path target = dir / "p.exe";
    const fs::path comparisonPath = dir / "p.exe.a.txt";
    const fs::path backup = dir / "p.exe.BAK";
    const std::vector<std::string> arguments = {"write-back", target.string(), comparisonPath.string()};

    // How long one run takes, so that the files can be cut at points spread over a run.
    putFiles(dir.path(), {{"p.exe", program.bytes}, {"p.exe.a.txt", comparison}});
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(runVarnelWithin(arguments, 60s).exitStatus, 0);
    const auto duration =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);

    int readFailures = 0, otherStops = 0, completed = 0, lastInstant = 0, afterwards = 0;
    for (const bool cutProgram : {true, false}) {
        for (const int percent : {5, 15, 25, 35, 45, 55, 65, 75, 85, 95}) {
            const auto lag = duration * percent / 100;
            SCOPED_TRACE(std::string(cutProgram ? "program" : "comparison file") + " cut " +
                         std::to_string(lag.count()) + " µs after the start");
            putFiles(dir.path(),
                     {{"p.exe", program.bytes}, {"p.exe.a.txt", comparison}, {"p.exe.BAK", "the previous backup"}});
            const fs::path& cut = cutProgram ? target : comparisonPath;
            const std::size_t cutSize = (cutProgram ? program.bytes.size() : comparison.size()) / 3;
            RunningVarnel run(arguments);
            std::this_thread::sleep_for(lag);
            ASSERT_EQ(::truncate(cut.c_str(), static_cast<off_t>(cutSize)), 0);
            const ProcessResult result = run.finish(60s);
            ASSERT_TRUE(result.exited) << "the run died of a signal";
            ASSERT_TRUE(result.exitStatus == 0 || result.exitStatus == 1) << result.exitStatus << " " << result.err;
            const std::string programNow = fileBytes(target);
            const std::string backupNow = fileBytes(backup);
            if (result.exitStatus == 1) {
                // Stopped: nothing of the run's is in place; the program is as the other program left it.
                EXPECT_NE(result.err, "");
                EXPECT_EQ(backupNow, "the previous backup");
                EXPECT_TRUE(programNow == (cutProgram ? program.bytes.substr(0, cutSize) : program.bytes))
                    << programNow.size() << " bytes";
                (result.err.find("时出错，文件未能读完！") != std::string::npos ? readFailures : otherStops) += 1;
            } else {
                // Completed: the cut came after the run's last look at the files, or before it read them. A
                // program cut in the last instant before it was replaced is in the backup as it was cut
                // (the backup is the old file itself, given its new name); one cut after it was replaced
                // is the new program, cut.
                const bool cutBeforeReplaced = cutProgram && backupNow == program.bytes.substr(0, cutSize);
                const bool cutAfterReplaced = cutProgram && programNow == translated.substr(0, cutSize);
                EXPECT_TRUE(backupNow == program.bytes || cutBeforeReplaced)
                    << backupNow.size() << " bytes in the backup";
                // A comparison file cut before it was read is a shorter one, whose translations went in.
                const bool partlyTranslated = !cutProgram && programNow.size() == program.bytes.size();
                EXPECT_TRUE(programNow == translated || (cutAfterReplaced && !cutBeforeReplaced) || partlyTranslated)
                    << programNow.size() << " bytes in the program";
                (cutBeforeReplaced ? lastInstant : cutAfterReplaced ? afterwards : completed) += 1;
            }
            if (HasFailure()) return;
        }
    }
    std::printf(
        "shortened files: %d read failures, %d other stops; completed: %d before the cut, %d as the program "
        "was replaced (the backup cut), %d with the comparison file cut after it was read\n",
        readFailures, otherStops, afterwards, lastInstant, completed);
}

}  // namespace
}  // namespace varnel::fault
