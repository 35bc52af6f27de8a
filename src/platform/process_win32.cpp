// Win32 implementation of the process start.
#include <windows.h>
// After windows.h, which they need.
#include <objbase.h>
#include <shellapi.h>

#include <cstdlib>
#include <string>

#include "platform/command_line_win32.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"

namespace varnel {
namespace {

// One argument as the C runtime's command-line parser reads it back: quoted, with the
// backslashes before a quote (or the closing quote) doubled.
void appendQuoted(std::wstring& line, const std::wstring& argument) {
    line += L'"';
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

}  // namespace

std::wstring windowsCommandLine(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
    std::wstring line;
    appendQuoted(line, program.wstring());
    for (const std::string& argument : arguments) {
        line += L' ';
        appendQuoted(line, pathFromUtf8(argument).wstring());
    }
    return line;
}

bool startDetachedProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                          const std::filesystem::path& workingFolder) {
    if (program.empty()) return false;
    // The program's own quoted path leads the command line, so that a name with spaces is one
    // argument and nothing is searched for.
    std::wstring line = windowsCommandLine(program, arguments);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    const wchar_t* folder = workingFolder.empty() ? nullptr : workingFolder.c_str();
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, folder, &startup, &process))
        return false;
    // No wait: the handles are all this program keeps of it.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

std::optional<std::filesystem::path> findOnSearchPath(std::string_view name) {
    const wchar_t* searchPath = _wgetenv(L"PATH");
    if (!searchPath || name.empty()) return std::nullopt;
    const std::wstring_view folders = searchPath;
    const std::filesystem::path fileName = pathFromUtf8(name);
    for (std::size_t start = 0; start <= folders.size();) {
        std::size_t end = folders.find(L';', start);
        if (end == std::wstring_view::npos) end = folders.size();
        const std::wstring_view folder = folders.substr(start, end - start);
        if (!folder.empty()) {
            for (std::filesystem::path candidate :
                 {std::filesystem::path(folder) / fileName, std::filesystem::path(folder) / fileName += L".exe"}) {
                if (fileExists(candidate)) return candidate;
            }
        }
        start = end + 1;
    }
    return std::nullopt;
}

ProgramStart startProgramFile(const std::filesystem::path& program) {
    if (program.empty()) return ProgramStart::Failed;
    std::error_code error;
    const std::filesystem::path file = std::filesystem::absolute(program, error);
    if (error) return ProgramStart::Failed;
    const std::filesystem::path folder = file.parent_path();
    // The shell may hand the start to COM objects, which want the thread in an apartment; a
    // thread already in one keeps it.
    const HRESULT apartment = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    SHELLEXECUTEINFOW start{};
    start.cbSize = sizeof start;
    // The class of .exe files, whatever the file's own name: the file is run as a program, with
    // the administrator prompt its manifest may ask for, and never opened as a document or
    // folder. The message that a failure shows is ours, not the shell's.
    start.fMask = SEE_MASK_CLASSNAME | SEE_MASK_FLAG_NO_UI;
    start.lpClass = L"exefile";
    start.lpVerb = L"open";
    start.lpFile = file.c_str();
    start.lpDirectory = folder.c_str();
    start.nShow = SW_SHOWNORMAL;
    // The window that the click came from owns the prompt, which then comes up in front.
    start.hwnd = GetActiveWindow();
    const bool started = ShellExecuteExW(&start);
    const DWORD failure = started ? ERROR_SUCCESS : GetLastError();
    if (SUCCEEDED(apartment)) CoUninitialize();
    if (started) return ProgramStart::Started;
    return failure == ERROR_CANCELLED ? ProgramStart::Cancelled : ProgramStart::Failed;
}

// Windows has no file-size signal.
void ignoreFileSizeLimitSignal() {}

}  // namespace varnel
