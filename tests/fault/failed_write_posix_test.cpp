// A job whose output does not fit (a full disk, a file-size limit) stops with a message and
// leaves every file as it was, backups included, with no temporary left behind.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <fstream>

#include "fault/fault_files.hpp"
#include "support/append_only_posix.hpp"

namespace varnel::fault {
namespace {

using testing::setAppendOnly;

using testing::ProcessOptions;
using testing::ProcessResult;
using testing::runVarnelWithin;

const GeneratedProgram& mediumProgram() {
    static const GeneratedProgram program = generateProgram(3 << 19, 7);  // 1.5 MB
    return program;
}

struct FailingJob {
    const char* name;
    Files targets;                       // the files the job replaces and their backups
    Files inputs;                        // kept in another folder, which never runs out of room
    std::vector<std::string> arguments;  // "@name": a target, "%name": an input
    std::uint64_t room;                  // how much the job may write: less than it needs
};

std::vector<FailingJob> failingJobs(bool onFullDisk) {
    const GeneratedProgram& program = mediumProgram();
    const std::string comparison = comparisonOf(program);
    const std::string ini = translatedIniOf(program);
    const ResourceJobFiles& resources = resourceJobFiles();
    const std::string xliff = translatedXliffOf(comparison);
    std::vector<FailingJob> jobs = {
        {"write-back",
         {{"p.exe", program.bytes}, {"p.exe.BAK", "the previous backup"}},
         {{"p.exe.a.txt", comparisonOf(program, everyText)}},
         {"write-back", "@p.exe", "%p.exe.a.txt"},
         program.bytes.size() / 2},
        {"from-ini",
         {{"c.a.txt", comparison}, {"c.a.txt.BAK", "the previous backup"}},
         {{"c.a.ini", ini}},
         {"from-ini", "@c.a.txt", "%c.a.ini"},
         comparison.size() / 2},
        {"from-ini without backup",
         {{"c.a.txt", comparison}},
         {{"c.a.ini", ini}},
         {"from-ini", "@c.a.txt", "%c.a.ini", "--no-backup"},
         comparison.size() / 2},
        {"extract",
         {{"p.exe.a.txt", "the old comparison file"}},
         {{"p.exe", program.bytes}},
         {"extract", "%p.exe", "@p.exe.a.txt", "--mode", "ascii-all"},
         comparison.size() / 2},
        {"to-ini",
         {{"c.a.ini", "the old ini file"}},
         {{"c.a.txt", comparison}},
         {"to-ini", "%c.a.txt", "@c.a.ini"},
         ini.size() / 2},
        // The resources rebuilt: the program grows by a new section.
        {"write-back of resources",
         {{"r.exe", resources.program}, {"r.exe.BAK", "the previous backup"}},
         {{"r.exe.r.txt", resources.comparison}},
         {"write-back", "@r.exe", "%r.exe.r.txt"},
         resources.program.size() / 2},
        {"from-xliff",
         {{"c.a.txt", comparison}, {"c.a.txt.BAK", "the previous backup"}},
         {{"c.a.xlf", xliff}},
         {"from-xliff", "@c.a.txt", "%c.a.xlf"},
         comparison.size() / 2},
        {"to-xliff",
         {{"c.a.xlf", "the old XLIFF file"}},
         {{"c.a.txt", comparison}},
         {"to-xliff", "%c.a.txt", "@c.a.xlf"},
         xliff.size() / 2},
    };
    // Translations twice as long as their texts make the new comparison file larger than the old
    // one, so that there is room for a backup copy but not for the new file beside it: whether the
    // backup is a copy or a second name of the old file, the new file does not fit. Only a full
    // disk counts both files; a file-size limit counts each on its own.
    if (onFullDisk) {
        std::string longerIni;
        std::uint64_t newSize = comparison.size();
        for (const PlantedText& planted : program.texts) {
            longerIni += std::to_string(planted.offset) + "=" + planted.text + planted.text + "\r\n";
            newSize += planted.text.size();
        }
        jobs.push_back({"from-ini, room for the backup",
                        {{"c.a.txt", comparison}, {"c.a.txt.BAK", "the previous backup"}},
                        {{"c.a.ini", longerIni}},
                        {"from-ini", "@c.a.txt", "%c.a.ini"},
                        (comparison.size() + newSize) / 2});
    }
    return jobs;
}

std::vector<std::string> withPaths(const FailingJob& job, const fs::path& targets, const fs::path& inputs) {
    return fault::withPaths(job.arguments, targets, inputs);
}

void expectCleanFailure(const ProcessResult& result, const FailingJob& job, const fs::path& targets,
                        const fs::path& inputs, const std::set<std::string>& alsoInTargets = {}) {
    EXPECT_TRUE(result.exited) << "ended by signal " << result.signal;
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_NE(result.err, "");
    EXPECT_EQ(result.out, "");
    expectFolderHolds(targets, job.targets, alsoInTargets);
    expectFolderHolds(inputs, job.inputs);
}

// A tmpfs of a few megabytes, mounted for one job.
class SmallFileSystem {
public:
    explicit SmallFileSystem(const fs::path& at) : at_(at) {
        fs::create_directories(at_);
        mounted_ = ::mount("tmpfs", at_.c_str(), "tmpfs", 0, "size=5m") == 0;
    }
    ~SmallFileSystem() {
        if (mounted_ && ::umount(at_.c_str()) != 0) ::umount2(at_.c_str(), MNT_DETACH);
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    bool mounted() const { return mounted_; }

    // Fills the file system with the file "filler" until only `room` bytes are free.
    bool fillLeaving(std::uint64_t room) const {
        struct statvfs info {};
        if (::statvfs(at_.c_str(), &info) != 0) return false;
        const std::uint64_t free = static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
        if (free < room) return false;
        std::ofstream filler(at_ / "filler", std::ios::binary);
        const std::string block(1 << 16, 'f');
        for (std::uint64_t left = free - room; left > 0;) {
            const std::uint64_t piece = std::min<std::uint64_t>(left, block.size());
            filler.write(block.data(), static_cast<std::streamsize>(piece));
            left -= piece;
        }
        filler.close();
        return static_cast<bool>(filler);
    }

private:
    fs::path at_;
    bool mounted_ = false;
};

class FailedWrite : public FaultTest {};

TEST_F(FailedWrite, OnAFullDiskEveryJobStopsAndKeepsTheOldFiles) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a small file system needs root; the file-size limit test covers the rest";
    {
        const SmallFileSystem probe(dir / "probe");
        if (!probe.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
    }
    for (const FailingJob& job : failingJobs(true)) {
        SCOPED_TRACE(job.name);
        const fs::path targets = dir / "disk";
        const fs::path inputs = dir / "inputs";
        fs::create_directories(inputs);
        const SmallFileSystem disk(targets);
        ASSERT_TRUE(disk.mounted());
        putFiles(targets, job.targets);
        putFiles(inputs, job.inputs);
        ASSERT_TRUE(disk.fillLeaving(job.room));

        const ProcessResult result = runVarnelWithin(withPaths(job, targets, inputs), std::chrono::seconds(60));
        expectCleanFailure(result, job, targets, inputs, {"filler"});
        fs::remove_all(inputs);
    }
}

TEST_F(FailedWrite, UnderAFileSizeLimitEveryJobStopsWithAMessageAndKeepsTheOldFiles) {
    for (const FailingJob& job : failingJobs(false)) {
        SCOPED_TRACE(job.name);
        const fs::path targets = dir / "targets";
        const fs::path inputs = dir / "inputs";
        fs::create_directories(targets);
        fs::create_directories(inputs);
        putFiles(targets, job.targets);
        putFiles(inputs, job.inputs);

        const ProcessResult result =
            runVarnelWithin(withPaths(job, targets, inputs), std::chrono::seconds(60), ProcessOptions{job.room});
        expectCleanFailure(result, job, targets, inputs);
        fs::remove_all(targets);
        fs::remove_all(inputs);
    }
}

// The new file and its backup are both finished and the backup is already in place when the
// file's own rename fails: the previous backup comes back, since the file it was a copy of is
// still the one in place.
TEST_F(FailedWrite, AFileThatCannotBeReplacedAtTheLastStepKeepsItsPreviousBackup) {
    const std::string comparison = "10:Hello\r\nHello\r\n20:World\r\nWorld\r\n";
    const struct {
        const char* name;
        Files files;
        std::string replaced;  // the file whose rename fails
        std::vector<std::string> arguments;
    } jobs[] = {
        {"from-ini",
         {{"c.a.txt", comparison}, {"c.a.txt.BAK", "the previous backup"}, {"c.a.ini", "10=Hi\r\n20=Wo\r\n"}},
         "c.a.txt",
         {"from-ini", "@c.a.txt", "@c.a.ini"}},
        {"to-ini",
         {{"c.a.txt", "10:Hello\r\nHi\r\n"}, {"c.a.ini", "10=Hallo\r\n"}, {"c.a.ini.BAK", "the previous backup"}},
         "c.a.ini",
         {"to-ini", "@c.a.txt", "@c.a.ini"}},
        {"carry",
         {{"old.txt", "10:Hello\r\nHi\r\n"},
          {"new.txt", "11:Hello\r\nHello\r\n"},
          {"new.txt.BAK", "the previous backup"}},
         "new.txt",
         {"carry", "@old.txt", "@new.txt"}},
    };
    for (const auto& job : jobs) {
        SCOPED_TRACE(job.name);
        const fs::path folder = dir / "files";
        fs::create_directories(folder);
        putFiles(folder, job.files);
        if (!setAppendOnly(folder / job.replaced, true))
            GTEST_SKIP() << "no append-only attribute here (needs CAP_LINUX_IMMUTABLE)";
        const ProcessResult result = runVarnelWithin(fault::withPaths(job.arguments, folder), std::chrono::seconds(60));
        setAppendOnly(folder / job.replaced, false);
        EXPECT_TRUE(result.exited) << "ended by signal " << result.signal;
        EXPECT_EQ(result.exitStatus, 1) << result.out << result.err;
        expectFolderHolds(folder, job.files);
        fs::remove_all(folder);
    }
}

}  // namespace
}  // namespace varnel::fault
