// ./run, the script that builds and starts the program: it starts it in the caller's folder and
// says nothing about a build that had nothing to do. The build tree of these tests stands in
// for build-release (VARNEL_RUN_BUILD_DIR), so that no Release build is made here.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/run_command.hpp"
#include "support/temp_dir.hpp"

namespace varnel {
namespace {

namespace fs = std::filesystem;
using testing::readBytes;
using testing::TempDir;

const fs::path repository = fs::path(VARNEL_FIXTURES_DIR).parent_path().parent_path();
// VARNEL_EXECUTABLE is <build>/src/varnel-assistant.
const fs::path buildTree = fs::path(VARNEL_EXECUTABLE).parent_path().parent_path();

// Runs ./run with `arguments` from `folder`, with VARNEL_RUN_BUILD_DIR set to `build`.
testing::CommandResult runScriptIn(const fs::path& folder, const fs::path& build,
                                   const std::vector<std::string>& arguments) {
    TempDir outputs;
    const std::string outPath = (outputs / "out").string();
    const std::string errPath = (outputs / "err").string();
    std::vector<std::string> argv{
        "/bin/sh", "-c", "cd \"$1\" && shift && exec \"$@\"", "sh", folder.string(), (repository / "run").string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> argumentPointers;
    for (std::string& argument : argv) argumentPointers.push_back(argument.data());
    argumentPointers.push_back(nullptr);
    std::vector<std::string> environment{"VARNEL_RUN_BUILD_DIR=" + build.string()};
    for (char** variable = environ; *variable; ++variable)
        if (!std::string_view(*variable).starts_with("VARNEL_RUN_BUILD_DIR=")) environment.emplace_back(*variable);
    std::vector<char*> environmentPointers;
    for (std::string& variable : environment) environmentPointers.push_back(variable.data());
    environmentPointers.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    testing::CommandResult result;
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, argumentPointers.data(), environmentPointers.data()) ==
        0) {
        int status = 0;
        waitpid(pid, &status, 0);
        result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    result.out = readBytes(outPath);
    result.err = readBytes(errPath);
    return result;
}

TEST(RunScript, StartsTheProgramInTheCallersFolderAndStaysQuiet) {
    TempDir dir;
    fs::create_directories(dir / "work" / "sub");
    fs::copy_file(fs::path(VARNEL_FIXTURES_DIR) / "strings_demo.exe", dir / "work" / "demo.exe");
    // Relative paths, one of them leading out of the caller's folder.
    for (const auto& [folder, program] : std::vector<std::pair<fs::path, std::string>>{
             {dir / "work", "demo.exe"}, {dir / "work" / "sub", "../demo.exe"}}) {
        fs::remove(dir / "work" / "demo.exe.a.txt");
        const testing::CommandResult result = runScriptIn(folder, buildTree, {"extract", program, "--english"});
        EXPECT_EQ(result.exitStatus, 0) << program << ": " << result.err;
        EXPECT_TRUE(result.out.starts_with("查找 ASCII 字串完毕")) << result.out;
        // The build was up to date: not a line about it (the job's own summary may follow).
        for (const char* buildWord : {"ninja", "run:", "Re-checking", "Building"})
            EXPECT_EQ(result.err.find(buildWord), std::string::npos) << result.err;
        EXPECT_NE(readBytes(dir / "work" / "demo.exe.a.txt").find("Hello from the fixture"), std::string::npos);
    }
}

TEST(RunScript, AFailedBuildShowsItsOutputAndStartsNothing) {
    TempDir dir;
    fs::create_directory(dir / "build");
    // Configured, as far as the script can tell, but with a cache that no build can read.
    testing::writeBytes(dir / "build" / "build.ninja", "");
    testing::writeBytes(dir / "build" / "CMakeCache.txt", "not a cache at all\n");
    fs::copy_file(fs::path(VARNEL_FIXTURES_DIR) / "strings_demo.exe", dir / "demo.exe");
    const testing::CommandResult result = runScriptIn(dir.path(), dir / "build", {"extract", "demo.exe"});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("building in " + (dir / "build").string() + " failed"), std::string::npos) << result.err;
    // The build's own words come first.
    EXPECT_GT(result.err.find("building in"), 0u) << result.err;
    EXPECT_FALSE(fs::exists(dir / "demo.exe.a.txt"));
}

}  // namespace
}  // namespace varnel
