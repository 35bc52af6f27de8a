// A job that runs out of memory (an address-space limit far below what its input needs) stops
// with the message and leaves every file as it was, backups included; a job that streams its
// input completes under the same limit. Never an abort.
#include "fault/fault_files.hpp"

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VARNEL_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VARNEL_SANITIZED 1
#endif

namespace varnel::fault {
namespace {

using testing::ProcessOptions;
using testing::ProcessResult;
using testing::runVarnelWithin;

constexpr std::string_view outOfMemory = "内存不足，";  // then what stopped and that nothing changed

struct MemoryJob {
    const char* name;
    Files targets;                       // the files the job may replace, and their backups
    Files inputs;                        // files it only reads
    std::vector<std::string> arguments;  // "@name": a target, "%name": an input
    // Stops: holds more than the limit; Completes: streams; Either: a scan whose buffers may or
    // may not fit beside its threads.
    enum class Ends { Stops, Completes, Either } ends;
};

std::vector<MemoryJob> memoryJobs() {
    const GeneratedProgram& program = largeProgram();
    const std::string comparison = comparisonOf(program);
    const std::string translated = comparisonOf(program, everyText);
    return {
        {"carry",
         {{"new.a.txt", comparison}, {"new.a.txt.BAK", "the previous backup"}},
         {{"old.a.txt", translated}},
         {"carry", "%old.a.txt", "@new.a.txt", "--report", "@report.txt"},
         MemoryJob::Ends::Stops},
        // NEW is streamed: only OLD's translations are held.
        {"carry into a large NEW",
         {{"new.a.txt", comparison}, {"new.a.txt.BAK", "the previous backup"}},
         {{"old.a.txt", translationsOf(program, [](std::size_t k) { return k % 1000 == 0; })}},
         {"carry", "%old.a.txt", "@new.a.txt", "--report", "@report.txt"},
         MemoryJob::Ends::Completes},
        {"write-back",
         {{"p.exe", program.bytes}, {"p.exe.BAK", "the previous backup"}},
         {{"p.exe.a.txt", translated}},
         {"write-back", "@p.exe", "%p.exe.a.txt"},
         MemoryJob::Ends::Stops},
        {"extract",
         {{"p.exe.a.txt", "the old comparison file"}},
         {{"p.exe", program.bytes}},
         {"extract", "%p.exe", "@p.exe.a.txt", "--mode", "ascii-all"},
         MemoryJob::Ends::Either},
        {"to-ini",
         {{"c.a.ini", "the old ini file"}},
         {{"c.a.txt", comparison}},
         {"to-ini", "%c.a.txt", "@c.a.ini"},
         MemoryJob::Ends::Completes},
    };
}

std::vector<std::string> withPaths(const MemoryJob& job, const fs::path& targets, const fs::path& inputs) {
    return fault::withPaths(job.arguments, targets, inputs);
}

class OutOfMemory : public FaultTest {};

TEST_F(OutOfMemory, AJobStopsWithTheMessageAndKeepsEveryFile) {
#ifdef VARNEL_SANITIZED
    GTEST_SKIP() << "the sanitizers map terabytes of shadow memory: no address-space limit leaves them room";
#endif
    // Well above what the program needs to start and to stream a file, well below the 20 MB
    // program or an index of its comparison file.
    const ProcessOptions limited{{}, std::uint64_t{12} << 20};
    for (const MemoryJob& job : memoryJobs()) {
        SCOPED_TRACE(job.name);
        const fs::path targets = dir / "targets";
        const fs::path inputs = dir / "inputs";
        fs::create_directories(targets);
        fs::create_directories(inputs);
        putFiles(targets, job.targets);
        putFiles(inputs, job.inputs);

        const ProcessResult result =
            runVarnelWithin(withPaths(job, targets, inputs), std::chrono::seconds(60), limited);
        EXPECT_TRUE(result.exited) << "ended by signal " << result.signal << ": " << result.err;
        expectFolderHolds(inputs, job.inputs);
        const bool stopped = !result.exited || result.exitStatus != 0;
        if (job.ends != MemoryJob::Ends::Either) {
            EXPECT_EQ(stopped, job.ends == MemoryJob::Ends::Stops) << result.err;
        }
        if (stopped) {
            EXPECT_EQ(result.exitStatus, 1) << result.err;
            EXPECT_EQ(result.err.rfind(outOfMemory, 0), 0u) << result.err;
            EXPECT_EQ(result.out, "");
            expectFolderHolds(targets, job.targets);
        }
        fs::remove_all(targets);
        fs::remove_all(inputs);
    }
}

}  // namespace
}  // namespace varnel::fault
