#pragma once

#include <windows.h>

#include <algorithm>

#include "platform/command_line_win32.hpp"

namespace varnel::testing {

// The built varnel-assistant, started and left running until finish() or kill().
class RunningVarnel {
public:
    explicit RunningVarnel(const std::vector<std::string>& arguments, const ProcessOptions& options = {}) {
        if (options.fileSizeLimit) throw std::logic_error("Windows has no file-size limit for a process");
        const std::filesystem::path program = std::filesystem::path(VARNEL_EXECUTABLE).make_preferred();
        std::wstring commandLine = windowsCommandLine(program, arguments);

        SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        const HANDLE in = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                                      OPEN_EXISTING, 0, nullptr);
        const HANDLE out = CreateFileW((outputs_ / "out").c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherited,
                                       CREATE_ALWAYS, 0, nullptr);
        const HANDLE err = CreateFileW((outputs_ / "err").c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherited,
                                       CREATE_ALWAYS, 0, nullptr);
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = in;
        startup.hStdOutput = out;
        startup.hStdError = err;
        PROCESS_INFORMATION started{};
        const bool handlesOpen =
            in != INVALID_HANDLE_VALUE && out != INVALID_HANDLE_VALUE && err != INVALID_HANDLE_VALUE;
        bool ok = false;
        DWORD error = 0;
        // Under Wine a start now and then fails while the machine is loaded with other tests'
        // processes, and the same start goes through a moment later. Load comes and goes in
        // seconds, not in a fixed moment: the pauses grow, to almost ten seconds in all.
        constexpr int attempts = 8;
        for (int attempt = 0; handlesOpen && !ok && attempt < attempts; ++attempt) {
            if (attempt > 0) Sleep(std::min<DWORD>(100u << (attempt - 1), 3200));
            ok = CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                &startup, &started);
            if (!ok) error = GetLastError();
        }
        // The child has its own copies now; ours would keep the output files open.
        for (const HANDLE handle : {in, out, err})
            if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
        if (!ok)
            throw std::runtime_error(handlesOpen ? "CreateProcessW failed " + std::to_string(attempts) +
                                                       " times, last with error " + std::to_string(error)
                                                 : std::string("the child's standard handles could not be opened"));
        CloseHandle(started.hThread);
        process_ = started.hProcess;
    }
    ~RunningVarnel() {
        if (!reaped_) {
            TerminateProcess(process_, 1);
            WaitForSingleObject(process_, INFINITE);
        }
        CloseHandle(process_);
    }
    RunningVarnel(const RunningVarnel&) = delete;
    RunningVarnel& operator=(const RunningVarnel&) = delete;

    // Ends the child at once, as a power cut or the task manager would: no code of its own runs.
    void kill() {
        if (!reaped_ && TerminateProcess(process_, 1)) killed_ = true;
    }

    // Waits for the child to end; one that is still running after `limit` is killed, so that a
    // program blocked for good fails its test instead of hanging the test run.
    ProcessResult finish(std::chrono::milliseconds limit = std::chrono::seconds(60)) {
        if (!reaped_) {
            if (WaitForSingleObject(process_, static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0) {
                TerminateProcess(process_, 1);
                WaitForSingleObject(process_, INFINITE);
                timedOut_ = true;
            }
            GetExitCodeProcess(process_, &exitCode_);
            reaped_ = true;
        }
        ProcessResult result;
        result.timedOut = timedOut_;
        result.exited = !killed_ && !timedOut_;
        result.exitStatus = result.exited ? static_cast<int>(exitCode_) : -1;
        result.signal = result.exited ? 0 : 9;  // SIGKILL's number, for the messages of the tests
        result.out = readBytes(outputs_ / "out");
        result.err = readBytes(outputs_ / "err");
        return result;
    }

private:
    TempDir outputs_;
    HANDLE process_ = nullptr;
    bool reaped_ = false;
    bool killed_ = false;
    bool timedOut_ = false;
    DWORD exitCode_ = 0;
};

}  // namespace varnel::testing
