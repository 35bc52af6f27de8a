#include "program_start.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <new>
#include <system_error>

#include "cli/command_line.hpp"
#include "platform/console.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"
#include "run/run_host.hpp"

namespace varnel {
namespace {

std::terminate_handler defaultTerminate = nullptr;

// Staged files have no name until they are published, so nothing is left half written.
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
            writeToStream(stderr, outOfMemoryMessage);
            writeToStream(stderr, "\n");
            std::_Exit(cli::exitStopped);
        }
    }
    if (defaultTerminate) defaultTerminate();  // says what was thrown
    std::abort();
}

}  // namespace

void prepareProgramStart() {
    defaultTerminate = std::set_terminate(endOnUncaughtException);
    ignoreFileSizeLimitSignal();
}

std::optional<std::string> droppedFileArgument(std::span<const std::string_view> arguments) {
    if (arguments.size() != 1) return std::nullopt;
    const std::filesystem::path path = pathFromUtf8(arguments[0]);
    if (!path.is_absolute() || !fileExists(path)) return std::nullopt;
    return std::string(arguments[0]);
}

}  // namespace varnel
