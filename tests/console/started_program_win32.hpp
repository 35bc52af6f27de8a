#pragma once
// The built programs started as Explorer and cmd.exe start them, and what they show: their main
// window's boxes, the console's text.
#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/files.hpp"
#include "support/windows_process_win32.hpp"
#include "ui/model/form.hpp"
#include "ui/win32/wide_text.hpp"
#include "ui/win32/win32_main_window.hpp"

namespace varnel::testing {

inline std::filesystem::path windowProgram() { return std::filesystem::path(VARNEL_EXECUTABLE).make_preferred(); }
inline std::filesystem::path consoleProgram() { return std::filesystem::path(VARNEL_COMPANION).make_preferred(); }

// Started with no standard handles and the test's console, if it has one, as Explorer or a
// cmd.exe prompt without redirection start a program. `program` empty: the command line's first
// word is looked up as cmd.exe's own CreateProcessW does.
inline PROCESS_INFORMATION startProgram(const std::filesystem::path& program, std::wstring commandLine,
                                        const std::filesystem::path& folder = {}) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    // Wine now and then refuses a start while other tests load the machine; a moment later it works.
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (attempt > 0) Sleep(200);
        if (CreateProcessW(program.empty() ? nullptr : program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0,
                           nullptr, folder.empty() ? nullptr : folder.c_str(), &startup, &started)) {
            CloseHandle(started.hThread);
            return started;
        }
    }
    return {};
}

// The main window of the process once it is shown, with what it starts with, waited for up to
// 30 s; none when none came.
inline HWND mainWindowOf(DWORD process) {
    struct Search {
        DWORD process = 0;
        HWND window = nullptr;
    } search{process, nullptr};
    for (int attempt = 0; attempt < 600 && !search.window; ++attempt) {
        if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EnumWindows(
            [](HWND window, LPARAM data) -> BOOL {
                auto& wanted = *reinterpret_cast<Search*>(data);
                DWORD owner = 0;
                GetWindowThreadProcessId(window, &owner);
                wchar_t className[64] = {};
                GetClassNameW(window, className, 64);
                if (owner != wanted.process || std::wcscmp(className, L"VarnelAssistantMainWindow") != 0 ||
                    !IsWindowVisible(window))
                    return TRUE;
                wanted.window = window;
                return FALSE;
            },
            reinterpret_cast<LPARAM>(&search));
    }
    return search.window;
}

// The text of the window's control for a form entry, wherever it sits among the child windows.
inline std::string controlText(HWND window, ui::ControlId id) {
    struct Search {
        int command = 0;
        HWND control = nullptr;
    } search{ui::Win32MainWindow::commandOf(id), nullptr};
    EnumChildWindows(
        window,
        [](HWND child, LPARAM data) -> BOOL {
            auto& wanted = *reinterpret_cast<Search*>(data);
            if (GetDlgCtrlID(child) != wanted.command) return TRUE;
            wanted.control = child;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    if (!search.control) return "(no such control)";
    // Asked of the control itself: GetWindowTextW does not ask another process's windows.
    std::wstring text(static_cast<std::size_t>(SendMessageW(search.control, WM_GETTEXTLENGTH, 0, 0)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        SendMessageW(search.control, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()))));
    return ui::toUtf8(text);
}

// The processes that `parent` started (their ids), from the system's list of processes.
inline std::vector<DWORD> childrenOf(DWORD parent) {
    std::vector<DWORD> children;
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return children;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
        if (entry.th32ParentProcessID == parent) children.push_back(entry.th32ProcessID);
    CloseHandle(snapshot);
    return children;
}

}  // namespace varnel::testing
