// A run killed at any moment (SIGKILL, TerminateProcess) leaves each file it replaces either exactly as it was
// or exactly as a completed run leaves it, and the next run leaves nothing else behind.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <random>
#include <thread>

#include "fault/fault_files.hpp"

namespace varnel::fault {
namespace {

using namespace std::chrono_literals;
using testing::folderEntries;
using testing::RunningVarnel;

constexpr int killsPerJob = 30;
#ifdef _WIN32
constexpr bool namelessTemporaries = false;
#else
constexpr bool namelessTemporaries = true;
#endif

struct KillCase {
    const char* name;
    Files before;                        // the folder before every run
    std::vector<std::string> arguments;  // "@name" stands for the file `name` in the folder
    std::string changedLast;             // once this file is new, every file is new
};

// A file's bytes, or none when it is not there.
using State = std::optional<std::string>;

// Whether the file at `path` is `first`, and whether it is `second` (none: no file), read in
// pieces: after every kill tens of megabytes are compared, and fresh memory for copies of them
// costs more than the comparing.
std::pair<bool, bool> fileIs(const fs::path& path, const std::string* first, const std::string* second,
                             std::string& size) {
    std::error_code error;
    const bool regular = fs::is_regular_file(path, error);
    std::ifstream in(path, std::ios::binary);
    if (!fs::exists(path, error) || !in) {
        size = "missing";
        return {!first, !second};
    }
    const std::uintmax_t length = regular ? fs::file_size(path, error) : 0;
    size = std::to_string(length) + " bytes";
    bool isFirst = regular && first && first->size() == length;
    bool isSecond = regular && second && second->size() == length;
    static char piece[1 << 20];
    for (std::size_t at = 0; (isFirst || isSecond) && at < length;) {
        in.read(piece, sizeof piece);
        const auto count = static_cast<std::size_t>(in.gcount());
        if (count == 0) {
            isFirst = isSecond = false;
            break;
        }
        const std::size_t compared = std::min<std::size_t>(count, static_cast<std::size_t>(length) - at);
        isFirst = isFirst && std::memcmp(first->data() + at, piece, compared) == 0;
        isSecond = isSecond && std::memcmp(second->data() + at, piece, compared) == 0;
        at += count;
    }
    return {isFirst, isSecond};
}

class KilledRun : public FaultTest {
protected:
    void killAtRandomMoments(const KillCase& c) {
        putFiles(dir.path(), c.before);
        const std::vector<std::string> arguments = withPaths(c.arguments, dir.path());

        const auto started = std::chrono::steady_clock::now();
        const testing::ProcessResult reference = RunningVarnel(arguments).finish();
        const auto duration =
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
        ASSERT_TRUE(reference.exited && reference.exitStatus == 0) << reference.err;
        std::map<std::string, State> after;
        Files expectedAfter;
        for (const auto& [name, bytes] : c.before) {
            after[name] = fs::exists(dir / name) ? State(fileBytes(dir / name)) : std::nullopt;
            if (after[name]) expectedAfter[name] = *after[name];
        }
        expectFolderHolds(dir.path(), expectedAfter);
        ASSERT_FALSE(HasFailure()) << "a completed run leaves only its files";
        ASSERT_NE(after.at(c.changedLast), State(c.before.at(c.changedLast)));

        std::mt19937_64 random(killsPerJob);  // fixed: the same moments on every run of the test
        std::uniform_int_distribution<std::int64_t> moment(0, duration.count());
        int old = 0, partly = 0, completed = 0, leftBehind = 0;
        std::set<std::string> changed;  // the files to put back before the next run
        for (const auto& [name, bytes] : c.before) changed.insert(name);
        for (int kill = 0; kill < killsPerJob; ++kill) {
            for (const std::string& name : changed) putFile(dir / name, c.before.at(name));
            changed.clear();
            const auto delay = std::chrono::microseconds(moment(random));
            SCOPED_TRACE("kill " + std::to_string(kill) + " after " + std::to_string(delay.count()) + " µs of " +
                         std::to_string(duration.count()));
            RunningVarnel run(arguments);
            std::this_thread::sleep_for(delay);
            run.kill();
            run.finish();

            // A temporary has a name only between its link and its rename, the last step of its save,
            // when it is whole: a kill that lands there leaves a whole old or new file under another
            // name, a kill in the middle of a run none at all. How often a kill lands there is no
            // measure of it: on a busy disk, where the link waits for the journal, that step can take
            // most of a run. Windows has no nameless files; the next run removes them there.
            if (namelessTemporaries) {
                for (const std::string& name : folderEntries(dir.path())) {
                    if (c.before.contains(name)) continue;
                    ++leftBehind;
                    std::string size;
                    bool whole = false;
                    for (const auto& [known, bytes] : c.before) {
                        const State& newBytes = after.at(known);
                        const auto [isOld, isNew] = fileIs(dir / name, &bytes, newBytes ? &*newBytes : nullptr, size);
                        whole = whole || isOld || isNew;
                    }
                    EXPECT_TRUE(whole) << name << " (" << size
                                       << "), left behind by the kill, is no whole old or new file";
                    std::printf("%s: %s (%s) left behind by kill %d\n", c.name, name.c_str(), size.c_str(), kill);
                    fs::remove(dir / name);
                }
            }

            bool lastIsNew = false;
            std::set<std::string> stillOld;
            for (const auto& [name, bytes] : c.before) {
                std::string size;
                const State& newBytes = after.at(name);
                const auto [isOld, isNew] = fileIs(dir / name, &bytes, newBytes ? &*newBytes : nullptr, size);
                EXPECT_TRUE(isOld || isNew) << name << " is neither its old nor its new self (" << size << ")";
                if (isOld)
                    stillOld.insert(name);
                else
                    changed.insert(name);
                if (name == c.changedLast) lastIsNew = isNew;
            }
            if (lastIsNew) {
                for (const std::string& name : stillOld)
                    EXPECT_TRUE(after.at(name) && *after.at(name) == c.before.at(name))
                        << name << " is old behind a new " << c.changedLast;
            }
            if (changed.empty())
                ++old;
            else if (lastIsNew)
                ++completed;
            else
                ++partly;
            if (HasFailure()) return;
        }
        std::printf(
            "%s (%lld ms unkilled): %d kills left the old files, %d part of the new ones, %d all of them; %d left a "
            "named temporary\n",
            c.name, static_cast<long long>(duration.count() / 1000), old, partly, completed, leftBehind);

        // The next run on the same files cleans up after the killed ones.
        for (const std::string& name : changed) putFile(dir / name, c.before.at(name));
        const testing::ProcessResult next = RunningVarnel(arguments).finish();
        ASSERT_TRUE(next.exited && next.exitStatus == 0) << next.err;
        expectFolderHolds(dir.path(), expectedAfter);
        for (const std::string& name : folderEntries(undoFolder()))
            EXPECT_EQ(name, "wevo731.tmp") << "left in the undo folder";
    }
};

TEST_F(KilledRun, WriteBackLeavesTheOldOrTheNewProgramAndItsBackup) {
    const GeneratedProgram& program = largeProgram();
    killAtRandomMoments({"write-back",
                         {{"p.exe", program.bytes},
                          {"p.exe.BAK", "the previous backup"},
                          {"p.exe.a.txt", comparisonOf(program, everyText)}},
                         {"write-back", "@p.exe", "@p.exe.a.txt"},
                         "p.exe"});
}

TEST_F(KilledRun, RestoreLeavesTheProgramOrTheBackupInPlace) {
    const GeneratedProgram& program = largeProgram();
    killAtRandomMoments({"restore",
                         {{"p.exe", translatedProgram(program, everyText)}, {"p.exe.BAK", program.bytes}},
                         {"restore", "@p.exe"},
                         "p.exe.BAK"});
}

TEST_F(KilledRun, FromIniLeavesTheOldOrTheNewComparisonFileAndItsBackup) {
    const GeneratedProgram& program = largeProgram();
    killAtRandomMoments({"from-ini",
                         {{"p.exe.a.txt", comparisonOf(program)},
                          {"p.exe.a.txt.BAK", "the previous backup"},
                          {"p.exe.a.ini", translatedIniOf(program)}},
                         {"from-ini", "@p.exe.a.txt", "@p.exe.a.ini"},
                         "p.exe.a.txt"});
}

TEST_F(KilledRun, AResourceRebuildLeavesTheOldOrTheNewProgramAndItsBackup) {
    const ResourceJobFiles& resources = resourceJobFiles();
    killAtRandomMoments(
        {"write-back of resources",
         {{"r.exe", resources.program}, {"r.exe.BAK", "the previous backup"}, {"r.exe.r.txt", resources.comparison}},
         {"write-back", "@r.exe", "@r.exe.r.txt"},
         "r.exe"});
}

TEST_F(KilledRun, FromXliffLeavesTheOldOrTheNewComparisonFileAndItsBackup) {
    const GeneratedProgram& program = largeProgram();
    const std::string comparison = comparisonOf(program);
    killAtRandomMoments({"from-xliff",
                         {{"p.exe.a.txt", comparison},
                          {"p.exe.a.txt.BAK", "the previous backup"},
                          {"p.exe.a.xlf", translatedXliffOf(comparison)}},
                         {"from-xliff", "@p.exe.a.txt", "@p.exe.a.xlf"},
                         "p.exe.a.txt"});
}

TEST_F(KilledRun, ExtractLeavesTheOldOrTheNewComparisonFileAndItsBackup) {
    const GeneratedProgram& program = largeProgram();
    // The old comparison file holds translations: it is kept as the new backup.
    killAtRandomMoments({"extract",
                         {{"p.exe", program.bytes},
                          {"p.exe.a.txt", comparisonOf(program, everyText)},
                          {"p.exe.a.txt.BAK", "the previous backup"}},
                         {"extract", "@p.exe", "@p.exe.a.txt", "--mode", "ascii-all"},
                         "p.exe.a.txt"});
}

}  // namespace
}  // namespace varnel::fault
