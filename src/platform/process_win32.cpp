// Win32 implementation of the process start.
#include <windows.h>

#include <cstdlib>
#include <string>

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

bool startDetachedProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
    if (program.empty()) return false;
    // The program's own quoted path leads the command line, so that a name with spaces is one
    // argument and nothing is searched for.
    std::wstring line;
    appendQuoted(line, program.wstring());
    for (const std::string& argument : arguments) {
        line += L' ';
        appendQuoted(line, pathFromUtf8(argument).wstring());
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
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

// Windows runs Windows programs itself.
ProgramStart startProgramFile(const std::filesystem::path& program) {
    return startDetachedProcess(program) ? ProgramStart::Started : ProgramStart::Failed;
}

// Windows has no file-size signal.
void ignoreFileSizeLimitSignal() {}

void lowerCurrentThreadPriority() { SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL); }

}  // namespace varnel
