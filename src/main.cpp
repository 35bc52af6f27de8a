/*
 * Runs the command line when there are arguments and otherwise opens a window, on Windows directly
 * and elsewhere through the window module. The status of the branch taken becomes the exit status.
 */
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_line.hpp"
#include "platform/arguments.hpp"
#include "platform/console.hpp"
#include "platform/process.hpp"
#include "platform/window_module.hpp"
#ifdef _WIN32
#include "ui/win32/win32_window.hpp"
#endif

// The installed module's folder relative to the installed executable's.
#ifndef VARNEL_WINDOW_MODULE_RELATIVE_DIR
#define VARNEL_WINDOW_MODULE_RELATIVE_DIR ""
#endif

int main(int argc, char** argv) {
    varnel::ignoreFileSizeLimitSignal();
    const std::vector<std::string> utf8Arguments = varnel::commandLineArguments(argc, argv);
    // These views point into utf8Arguments, which must stay alive and unchanged while the command
    // line runs.
    std::vector<std::string_view> arguments(utf8Arguments.begin(), utf8Arguments.end());
    if (!arguments.empty()) {
        varnel::useParentConsole();
        return varnel::cli::runCommandLine(arguments);
    }
#ifdef _WIN32
    return varnel::ui::runWin32Window();
#else
    // Only an empty optional falls through to the message; a returned status of 0 still ends the
    // program here.
    if (const std::optional<int> status = varnel::runWindowModule(argc, argv, VARNEL_WINDOW_MODULE_RELATIVE_DIR))
        return *status;
    varnel::writeToStream(stderr,
                          "varnel-assistant: this build has no window; the command line does every job: "
                          "varnel-assistant --help\n");
    return varnel::cli::exitStopped;
#endif
}
