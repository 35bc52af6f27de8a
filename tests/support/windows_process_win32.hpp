#pragma once

#include <windows.h>

#include <chrono>
#include <string>

namespace varnel::testing {

// The exit code, or 99 for a process still running after `limit`, which is then ended.
inline DWORD exitCodeAfter(HANDLE process, std::chrono::milliseconds limit) {
    if (WaitForSingleObject(process, static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0) {
        TerminateProcess(process, 99);
        WaitForSingleObject(process, INFINITE);
        return 99;
    }
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    return code;
}

// What the console shows, row after row with their trailing blanks.
inline std::wstring consoleText() {
    HANDLE screen = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (screen == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(screen, &info)) return {};
    std::wstring text(static_cast<std::size_t>(info.dwSize.X) * static_cast<std::size_t>(info.dwCursorPosition.Y + 1),
                      L' ');
    DWORD read = 0;
    ReadConsoleOutputCharacterW(screen, text.data(), static_cast<DWORD>(text.size()), COORD{0, 0}, &read);
    text.resize(read);
    CloseHandle(screen);
    return text;
}

}  // namespace varnel::testing
