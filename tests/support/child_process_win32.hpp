#pragma once
// Tests that need a second process start this very test program again: the variable
// VARNEL_TEST_CHILD_ROLE tells the copy which part to play (child_roles_win32.cpp), before any
// test runs. The POSIX tests fork instead.

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "support/temp_dir.hpp"

namespace varnel::testing {

inline constexpr const char* childRoleVariable = "VARNEL_TEST_CHILD_ROLE";
// Where a child writes what it has to tell (a UTF-8 path).
inline constexpr const char* childReportVariable = "VARNEL_TEST_CHILD_REPORT";

// The roles a child can play.
inline constexpr const char* exitAtOnceRole = "exit-at-once";
// Writes its command line, one argument a line, to the report file.
inline constexpr const char* recordCommandLineRole = "record-command-line";
// Claims an undo copy name, leaves a copy and a record there, writes "ready" to the report file,
// and holds the claim until it is killed.
inline constexpr const char* holdUndoClaimRole = "hold-undo-claim";
// Writes "ready" to the report file and runs until it is killed.
inline constexpr const char* runUntilKilledRole = "run-until-killed";

inline std::filesystem::path thisTestProgram() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

// A program started without arguments and without a console, with this process's environment.
class ChildProcess {
public:
    explicit ChildProcess(const std::filesystem::path& program) {
        std::wstring commandLine = L"\"" + program.wstring() + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION started{};
        if (CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                           nullptr, &startup, &started)) {
            CloseHandle(started.hThread);
            process_ = started.hProcess;
            id_ = started.dwProcessId;
        }
    }
    // Killed if still running; the handle held until now keeps its id from going to another.
    ~ChildProcess() {
        if (!process_) return;
        kill();
        CloseHandle(process_);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return process_ != nullptr; }
    DWORD id() const { return id_; }
    bool waitForExit(std::chrono::milliseconds limit = std::chrono::seconds(60)) {
        return process_ && WaitForSingleObject(process_, static_cast<DWORD>(limit.count())) == WAIT_OBJECT_0;
    }
    // Ends it at once, as a power cut or the task manager would: no code of its own runs.
    void kill() {
        if (process_ && TerminateProcess(process_, 1)) WaitForSingleObject(process_, INFINITE);
    }

private:
    HANDLE process_ = nullptr;
    DWORD id_ = 0;
};

// The content of a file that another process writes whole (through a rename), once it is there.
inline std::string waitForReport(const std::filesystem::path& path,
                                 std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!std::filesystem::exists(path) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return readBytes(path);
}

}  // namespace varnel::testing
