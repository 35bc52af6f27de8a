// varnel-assistant.com: the console program that cmd.exe runs for the bare name ahead of the
// window program, waits for, and takes the exit status of.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "extraction/extraction_options.hpp"
#include "platform/little_endian.hpp"
#include "started_program_win32.hpp"
#include "support/temp_dir.hpp"
#include "ui/win32/wide_text.hpp"

namespace varnel::testing {
namespace {

using ui::ControlId;

TEST(ConsoleCompanion, IsAConsoleProgramBesideTheWindowProgram) {
    EXPECT_EQ(consoleProgram().parent_path(), windowProgram().parent_path());
    EXPECT_EQ(consoleProgram().filename(), "varnel-assistant.com");
    const std::string image = readBytes(consoleProgram());
    ASSERT_EQ(image.substr(0, 2), "MZ");
    const std::uint32_t peHeader = readLittleEndian<std::uint32_t>(image, 0x3C).value_or(0);
    ASSERT_EQ(image.substr(peHeader, 4), std::string("PE\0\0", 4));
    // The optional header's Subsystem field: 3 is the console subsystem.
    EXPECT_EQ(readLittleEndian<std::uint16_t>(image, peHeader + 24 + 68), 3u);
}

// Keys typed at the console, ahead of the program that will read them.
void typeAhead(std::wstring_view keys) {
    const HANDLE input = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(input, INVALID_HANDLE_VALUE);
    std::vector<INPUT_RECORD> records;
    for (const wchar_t key : keys) {
        INPUT_RECORD record{};
        record.EventType = KEY_EVENT;
        record.Event.KeyEvent.wRepeatCount = 1;
        record.Event.KeyEvent.wVirtualKeyCode = key == L'\r' ? VK_RETURN : 0;
        record.Event.KeyEvent.uChar.UnicodeChar = key;
        for (const BOOL down : {TRUE, FALSE}) {
            record.Event.KeyEvent.bKeyDown = down;
            records.push_back(record);
        }
    }
    DWORD written = 0;
    EXPECT_TRUE(WriteConsoleInputW(input, records.data(), static_cast<DWORD>(records.size()), &written));
    CloseHandle(input);
}

// At an interactive cmd.exe prompt in the programs' folder, "varnel-assistant ..." prints its
// messages to the console before the next prompt, and the next command reads the job's exit
// status. The window program alone would be left running meanwhile: the prompt comes back at once.
TEST(ConsoleCompanion, AtACmdPromptTheJobPrintsBeforeThePromptReturnsAndSetsErrorlevel) {
    TempDir folder;
    const std::filesystem::path program = folder / "demo.exe";
    std::filesystem::copy_file(std::filesystem::path(VARNEL_FIXTURES_DIR) / "strings_demo.exe", program);
    struct Case {
        std::wstring arguments;
        std::wstring printed;
        int status;
    };
    const std::wstring quotedProgram = L"\"" + program.wstring() + L"\"";
    const Case cases[] = {
        {L"--version", L"varnel-assistant 1.20", 0},
        {L"extract " + quotedProgram + L" --mode ascii-all", L"写入 ", 0},
        // A stop: the Chinese message, readable in the console.
        {L"restore \"" + (folder / "nothing.exe").wstring() + L"\"", L"没有找到备份文件", 1},
        {L"extract --no-such-option", L"--no-such-option", 2},
    };
    for (const Case& run : cases) {
        SCOPED_TRACE(ui::toUtf8(run.arguments));
        // A console of its own for each command, so that what it shows is that command's alone.
        FreeConsole();
        if (!AllocConsole()) GTEST_SKIP() << "this system gives the test no console";
        typeAhead(L"varnel-assistant " + run.arguments + L"\recho rc=%ERRORLEVEL%\rexit\r");
        const PROCESS_INFORMATION started = startProgram({}, L"cmd.exe", windowProgram().parent_path());
        ASSERT_NE(started.hProcess, nullptr);
        exitCodeAfter(started.hProcess, std::chrono::seconds(60));
        CloseHandle(started.hProcess);
        const std::wstring shown = consoleText();
        const std::size_t printed = shown.find(run.printed);
        const std::size_t status = shown.find(L"rc=" + std::to_wstring(run.status), shown.find(L">echo rc="));
        EXPECT_NE(printed, std::wstring::npos) << ui::toUtf8(shown);
        EXPECT_NE(status, std::wstring::npos) << ui::toUtf8(shown);
        EXPECT_LT(printed, status) << ui::toUtf8(shown);
    }
    FreeConsole();
    EXPECT_TRUE(fileExists(program.string() + comparisonSuffix(SearchMode::AsciiAll)));
}

// Without arguments the companion starts the window program and returns; a file dropped on it
// goes on to the window as it would on the window program.
TEST(ConsoleCompanion, StartsTheWindowProgramForTheWindowAndReturnsAtOnce) {
    TempDir folder;
    const std::filesystem::path program = folder / "demo.exe";
    std::filesystem::copy_file(std::filesystem::path(VARNEL_FIXTURES_DIR) / "strings_demo.exe", program);
    struct Case {
        std::wstring arguments;
        std::string programBox;
    };
    for (const Case& run : {Case{L"", ""}, Case{L" \"" + program.wstring() + L"\"", pathToUtf8(program)}}) {
        SCOPED_TRACE(ui::toUtf8(run.arguments));
        const PROCESS_INFORMATION started = startProgram(consoleProgram(), L"varnel-assistant.com" + run.arguments);
        ASSERT_NE(started.hProcess, nullptr);
        EXPECT_EQ(exitCodeAfter(started.hProcess, std::chrono::seconds(30)), 0u);
        CloseHandle(started.hProcess);
        const std::vector<DWORD> children = childrenOf(started.dwProcessId);
        ASSERT_EQ(children.size(), 1u);
        const HANDLE child = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, children[0]);
        ASSERT_NE(child, nullptr);
        const HWND window = mainWindowOf(children[0]);
        ASSERT_NE(window, nullptr) << "no main window within 30 s";
        EXPECT_EQ(controlText(window, ControlId::ExtractProgramBox), run.programBox);
        PostMessageW(window, WM_CLOSE, 0, 0);
        EXPECT_EQ(exitCodeAfter(child, std::chrono::seconds(30)), 0u);
        CloseHandle(child);
    }
}

}  // namespace
}  // namespace varnel::testing
