#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <string>
#include <string_view>
#include <system_error>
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

namespace {

std::terminate_handler defaultTerminate = nullptr;

// Memory that runs out on a thread of a run, or anywhere the job's own handler does not reach,
// ends the program with the message instead of an abort. Staged files have no name until they
// are published, so nothing is left half written.
[[noreturn]] void endOnUncaughtException() {
    if (const std::exception_ptr uncaught = std::current_exception()) {
        bool outOfMemory = false;
        try {
            std::rethrow_exception(uncaught);
        } catch (const std::bad_alloc&) {
            outOfMemory = true;
        } catch (const std::system_error& error) {
            // A thread that cannot start for want of memory for its stack.
            outOfMemory = error.code() == std::errc::resource_unavailable_try_again;
        } catch (...) {
        }
        if (outOfMemory) {
            varnel::writeToStream(stderr, varnel::outOfMemoryMessage);
            varnel::writeToStream(stderr, "\n");
            std::_Exit(varnel::cli::exitStopped);
        }
    }
    if (defaultTerminate) defaultTerminate();  // says what was thrown
    std::abort();
}

}  // namespace

int main(int argc, char** argv) {
    defaultTerminate = std::set_terminate(endOnUncaughtException);
    varnel::ignoreFileSizeLimitSignal();
    const std::vector<std::string> utf8Arguments = varnel::commandLineArguments(argc, argv);
    std::vector<std::string_view> arguments(utf8Arguments.begin(), utf8Arguments.end());
    if (!arguments.empty()) {
        varnel::useParentConsole();
        return varnel::cli::runCommandLine(arguments);
    }
#ifdef _WIN32
    return varnel::ui::runWin32Window();
#else
    if (const std::optional<int> status = varnel::runWindowModule(argc, argv, VARNEL_WINDOW_MODULE_RELATIVE_DIR))
        return *status;
    varnel::writeToStream(stderr,
                          "varnel-assistant: this build has no window; the command line does every job: "
                          "varnel-assistant --help\n");
    return varnel::cli::exitStopped;
#endif
}
