/*
 * Gives restore tests a program file that has already been translated once. SetUp writes the
 * program and its comparison file, runs the write-back and requires both the changed bytes and a
 * .BAK file, so a test body starts with "AA" in place of "aa". The write-back and the restore
 * share one undo copy path, taken from the claim.
 */
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.hpp"
#include "support/recording_run_host.hpp"
#include "support/temp_dir.hpp"
#include "writeback/safety_copies.hpp"
#include "writeback/undo_copy.hpp"
#include "writeback/writeback_run.hpp"

namespace varnel {

// A comparison entry for the string at the program's start.
inline std::string entryAtZero(std::string_view original, std::string_view translation) {
    return "\r\n0:" + std::string(original) + "\r\n" + std::string(translation) + "\r\n";
}

// A window's write-back and restores, through the engine as the window calls it.
class RestoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::writeBytes(program, std::string("aa\0", 3));
        testing::writeBytes(comparison, entryAtZero("aa", "AA"));
        // Must come before writeBack, which reads the copy path through the claim.
        ASSERT_TRUE(claim);
        ASSERT_TRUE(writeBack().completed);
        ASSERT_EQ(testing::readBytes(program), std::string("AA\0", 3));
        ASSERT_TRUE(fileExists(pathFromUtf8(program + ".BAK")));
    }
    RunOutcome writeBack() {
        WriteBackOptions options;
        options.programPath = program;
        options.comparisonPath = comparison;
        options.undoCopyPath = claim->copyPath();
        RecordingRunHost host;
        return runWriteBack(options, host);
    }
    // Also checks that the host was shown exactly one message, the one in the outcome, whether or
    // not the restore succeeded.
    RunOutcome restore(const std::string& target) {
        RecordingRunHost host;
        RunOutcome outcome = restoreProgramFile(target, claim->copyPath(), host);
        EXPECT_EQ(host.messages, std::vector<std::string>{outcome.message});
        return outcome;
    }

    // Declared first because the two paths below are built from it as the members initialize.
    testing::TempDir dir;
    std::string program = pathToUtf8(dir / "demo.exe");
    std::string comparison = pathToUtf8(dir / "demo.exe.a.txt");
    std::optional<UndoCopyClaim> claim = UndoCopyClaim::acquire();
};

}  // namespace varnel
