// A file dropped on the window program's icon: Explorer starts the program with the file's full
// path as the only argument, and the window opens with it.
#include <gtest/gtest.h>

#include <string>

#include "started_program_win32.hpp"
#include "support/temp_dir.hpp"
#include "ui/model/window_model.hpp"

namespace varnel::testing {
namespace {

using ui::ControlId;

TEST(DroppedOnTheIcon, TheWindowOpensWithTheFileInTheExtractionTabsProgramBox) {
    TempDir folder;
    const std::filesystem::path program = folder.path() / pathFromUtf8("演示 demo.exe");
    std::filesystem::copy_file(std::filesystem::path(VARNEL_FIXTURES_DIR) / "strings_demo.exe", program);
    // Not a program: the box takes it no more than a drop on it.
    const std::filesystem::path notes = folder / "notes.txt";
    writeBytes(notes, "notes\r\n");
    for (const std::filesystem::path& dropped : {program, notes}) {
        SCOPED_TRACE(pathToUtf8(dropped));
        const PROCESS_INFORMATION started =
            startProgram(windowProgram(), L"varnel-assistant.exe \"" + dropped.wstring() + L"\"");
        ASSERT_NE(started.hProcess, nullptr);
        const HWND window = mainWindowOf(started.dwProcessId);
        EXPECT_NE(window, nullptr) << "no main window within 30 s";
        if (window) {
            ui::WindowModel expected;
            expected.dropped(ControlId::ExtractProgramBox, pathToUtf8(dropped));
            EXPECT_EQ(controlText(window, ControlId::ExtractProgramBox), expected.text(ControlId::ExtractProgramBox));
            EXPECT_EQ(controlText(window, ControlId::ExtractComparisonBox),
                      expected.text(ControlId::ExtractComparisonBox));
            PostMessageW(window, WM_CLOSE, 0, 0);
        }
        EXPECT_EQ(exitCodeAfter(started.hProcess, std::chrono::seconds(30)), 0u);
        CloseHandle(started.hProcess);
    }
}

// A lone argument that is not an existing file's full path is the command line's, as before:
// a name in the working folder is never taken for the subcommand of the same name.
TEST(DroppedOnTheIcon, AnythingButAnExistingFullPathStaysACommandLine) {
    TempDir folder;
    writeBytes(folder / "extract", "a file named like a subcommand");
    struct Case {
        std::wstring argument;
        DWORD status;
    };
    for (const Case& run : {Case{L"\"" + (folder / "missing.exe").wstring() + L"\"", 2},
                            Case{L"\"" + folder.path().wstring() + L"\"", 2}, Case{L"extract", 2}}) {
        SCOPED_TRACE(ui::toUtf8(run.argument));
        const PROCESS_INFORMATION started =
            startProgram(windowProgram(), L"varnel-assistant.exe " + run.argument, folder.path());
        ASSERT_NE(started.hProcess, nullptr);
        EXPECT_EQ(exitCodeAfter(started.hProcess, std::chrono::seconds(30)), run.status);
        CloseHandle(started.hProcess);
    }
}

}  // namespace
}  // namespace varnel::testing
