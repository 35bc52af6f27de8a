// The one Windows executable: a window-subsystem program with its resources, which opens the
// window when started without arguments and runs the command line in its caller's console with
// them.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>

#include "platform/little_endian.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"
#include "support/windows_process_win32.hpp"
#include "ui/model/window_texts.hpp"

namespace varnel::testing {
namespace {

using ::testing::HasSubstr;

// The backslashes matter because this path goes straight to LoadLibraryExW and CreateProcessW.
std::filesystem::path programPath() { return std::filesystem::path(VARNEL_EXECUTABLE).make_preferred(); }

// The view points into the mapped module, so it must not be used after FreeLibrary. A missing
// resource gives an empty view, which then fails the caller's search for its text.
std::string_view resourceBytes(HMODULE module, LPCWSTR name, LPCWSTR type) {
    HRSRC found = FindResourceW(module, name, type);
    if (!found) return {};
    HGLOBAL loaded = LoadResource(module, found);
    return {static_cast<const char*>(LockResource(loaded)), SizeofResource(module, found)};
}

TEST(WindowsProgram, IsAWindowSubsystemProgramWithItsIconVersionAndManifest) {
    // The raw file is read here, not a loaded module, so the positions below are file offsets.
    const std::string image = readBytes(programPath());
    const auto bytes = std::string_view(image);
    // The DOS header keeps the PE header's offset at 0x3C. From there 24 skips the 4-byte
    // signature and the 20-byte file header, and 68 is the field's place in both the 32-bit and
    // the 64-bit optional header.
    const std::uint32_t peHeader = readLittleEndian<std::uint32_t>(bytes, 0x3C).value_or(0);
    // The optional header's Subsystem field: 2 is the window subsystem (no console window).
    EXPECT_EQ(readLittleEndian<std::uint16_t>(bytes, peHeader + 24 + 68), 2u);

    // Mapped as data, the program gives access to its resources without any of its code being run.
    HMODULE module =
        LoadLibraryExW(programPath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module, nullptr);
    // The icon's images are PNG; the system must be able to draw them at the sizes it asks for.
    for (const int size : {16, 32, 48}) {
        HANDLE icon = LoadImageW(module, MAKEINTRESOURCEW(1), IMAGE_ICON, size, size, 0);
        EXPECT_NE(icon, nullptr) << size;
        if (icon) DestroyIcon(static_cast<HICON>(icon));
    }

    // Resource type 24 is the manifest and type 16, below, is the version resource.
    const std::string_view manifest = resourceBytes(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    EXPECT_THAT(std::string(manifest), HasSubstr("Microsoft.Windows.Common-Controls"));
    EXPECT_THAT(std::string(manifest), HasSubstr("PerMonitorV2"));

    // VS_FIXEDFILEINFO follows its signature; the file version's high word pair is 1.20.
    const std::string_view version = resourceBytes(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(16));
    // The signature 0xFEEF04BD is stored low byte first. The structure version takes the next four
    // bytes, so the high half of the file version is at +8; 1.20 is 0x00010014 there.
    const std::size_t signature = version.find(std::string_view("\xBD\x04\xEF\xFE", 4));
    ASSERT_NE(signature, std::string_view::npos);
    EXPECT_EQ(readLittleEndian<std::uint32_t>(version, signature + 8), (1u << 16) | 20u);
    // The names in a version resource are UTF-16, so the bytes are viewed as 16-bit units, half as
    // many as there are bytes.
    EXPECT_NE(std::u16string_view(reinterpret_cast<const char16_t*>(version.data()), version.size() / 2)
                  .find(u"OriginalFilename"),
              std::u16string_view::npos);
    // The manifest and version views end here, which is why it comes after the last look at them.
    FreeLibrary(module);
}

// Carries the search through the callback's single LPARAM: the process goes in, the window comes
// out.
struct FoundWindow {
    DWORD process = 0;
    HWND window = nullptr;
};

// Gives null while the process has no such window yet, so the caller can poll. The class name is
// compared as well because a process may own other top-level windows. Returning FALSE from the
// callback stops the enumeration at the first match.
HWND mainWindowOf(DWORD process) {
    FoundWindow search{process, nullptr};
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto& wanted = *reinterpret_cast<FoundWindow*>(data);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            wchar_t className[64] = {};
            GetClassNameW(window, className, 64);
            if (owner != wanted.process || std::wcscmp(className, L"VarnelAssistantMainWindow") != 0) return TRUE;
            wanted.window = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.window;
}

// Starts the program as Explorer or cmd.exe without redirection does: no standard handles.
PROCESS_INFORMATION startWithoutHandles(std::wstring commandLine) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;  // all three null
    PROCESS_INFORMATION started{};
    // CreateProcessW may write into the command line, so it needs the function's own modifiable
    // copy. On failure the result is all zero and callers test hProcess; on success they must
    // close that handle.
    if (!CreateProcessW(programPath().c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &started))
        return {};
    CloseHandle(started.hThread);
    return started;
}

TEST(WindowsProgram, WithoutArgumentsOpensTheWindowAndEndsWhenItIsClosed) {
    const PROCESS_INFORMATION started = startWithoutHandles(L"varnel-assistant.exe");
    ASSERT_NE(started.hProcess, nullptr);
    HWND window = nullptr;
    // 600 attempts of 50 ms make the 30 seconds named in the message below.
    for (int attempt = 0; attempt < 600 && !window; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        window = mainWindowOf(started.dwProcessId);
    }
    ASSERT_NE(window, nullptr) << "no main window within 30 s";
    wchar_t title[128] = {};
    GetWindowTextW(window, title, 128);
    // Going through a path turns the UTF-16 title into UTF-8, the form it is compared in.
    EXPECT_EQ(std::filesystem::path(title).u8string(),
              std::u8string(ui::mainWindowTitle.begin(), ui::mainWindowTitle.end()));

    // Posting returns at once, so the wait below measures how long the program takes to close by
    // itself.
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(exitCodeAfter(started.hProcess, std::chrono::seconds(30)), 0u);
    CloseHandle(started.hProcess);
}

TEST(WindowsProgram, WithArgumentsWritesToTheCallersConsoleAndSetsTheExitStatus) {
    // A process can have only one console, so the one it may have inherited must go before a new
    // one is made.
    FreeConsole();
    if (!AllocConsole()) GTEST_SKIP() << "this system gives the test no console";
    struct Cases {
        const wchar_t* commandLine;
        DWORD status;
        const wchar_t* printed;
    };
    for (const Cases& run : {Cases{L"varnel-assistant.exe --version", 0, L"1.20"},
                             Cases{L"varnel-assistant.exe --no-such-option", 2, L"--no-such-option"}}) {
        SCOPED_TRACE(std::filesystem::path(run.commandLine).string());
        const PROCESS_INFORMATION started = startWithoutHandles(run.commandLine);
        ASSERT_NE(started.hProcess, nullptr);
        // Waiting for the exit first ensures that the output is complete when the console is read.
        EXPECT_EQ(exitCodeAfter(started.hProcess, std::chrono::seconds(30)), run.status);
        CloseHandle(started.hProcess);
        EXPECT_NE(consoleText().find(run.printed), std::wstring::npos) << std::filesystem::path(consoleText());
    }
    FreeConsole();
}

}  // namespace
}  // namespace varnel::testing
