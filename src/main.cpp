#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_line.hpp"
#include "platform/arguments.hpp"
#include "platform/console.hpp"
#include "platform/window_module.hpp"
#include "program_start.hpp"
#ifdef _WIN32
#include "ui/win32/win32_window.hpp"
#endif

// The installed module's folder relative to the installed executable's.
#ifndef VARNEL_WINDOW_MODULE_RELATIVE_DIR
#define VARNEL_WINDOW_MODULE_RELATIVE_DIR ""
#endif

int main(int argc, char** argv) {
    varnel::prepareProgramStart();
    const std::vector<std::string> utf8Arguments = varnel::commandLineArguments(argc, argv);
    std::vector<std::string_view> arguments(utf8Arguments.begin(), utf8Arguments.end());
#ifdef _WIN32
    // A file dropped on the icon opens the window with it, not a console nobody sees.
    const std::optional<std::string> droppedFile = varnel::droppedFileArgument(arguments);
    if (!arguments.empty() && !droppedFile) {
        varnel::useParentConsole();
        return varnel::cli::runCommandLine(arguments);
    }
    return varnel::ui::runWin32Window(droppedFile.value_or(std::string()));
#else
    if (!arguments.empty()) return varnel::cli::runCommandLine(arguments);
    if (const std::optional<int> status = varnel::runWindowModule(argc, argv, VARNEL_WINDOW_MODULE_RELATIVE_DIR))
        return *status;
    varnel::writeToStream(stderr,
                          "varnel-assistant: this build has no window; the command line does every job: "
                          "varnel-assistant --help\n");
    return varnel::cli::exitStopped;
#endif
}
