// The parts a copy of this test program plays when a test starts it as a second process (see
// child_process_win32.hpp). They run while the program starts, before GoogleTest does.
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/files.hpp"
#include "support/child_process_win32.hpp"
#include "writeback/undo_copy.hpp"

namespace varnel::testing {
namespace {

// Written whole or not at all: the parent polls for the name.
void report(std::string_view text) {
    const char* path = std::getenv(childReportVariable);
    if (!path || !writeFileAtomically(pathFromUtf8(path), text)) ExitProcess(2);
}

std::string commandLineArguments() {
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    std::string lines;
    for (int k = 0; arguments && k < count; ++k) lines += pathToUtf8(arguments[k]) + "\n";
    LocalFree(arguments);
    return lines;
}

[[noreturn]] void holdUndoClaim() {
    static std::optional<UndoCopyClaim> claim = UndoCopyClaim::acquire();
    if (!claim || !writeFileAtomically(claim->copyPath(), "left behind") ||
        !writeFileAtomically(undoOriginPath(claim->copyPath()), "left behind"))
        ExitProcess(1);
    report("ready");
    for (;;) Sleep(INFINITE);
}

bool playRoleIfAsked() {
    const char* role = std::getenv(childRoleVariable);
    if (!role) return false;
    const std::string_view asked = role;
    if (asked == recordCommandLineRole) report(commandLineArguments());
    if (asked == holdUndoClaimRole) holdUndoClaim();
    if (asked == runUntilKilledRole) {
        report("ready");
        for (;;) Sleep(INFINITE);
    }
    ExitProcess(0);
}

[[maybe_unused]] const bool playedARole = playRoleIfAsked();

}  // namespace
}  // namespace varnel::testing
