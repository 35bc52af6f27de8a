// varnel-assistant.com, the console program beside varnel-assistant.exe. cmd.exe runs it ahead
// of the .exe for the bare name "varnel-assistant" and, as it is a console program, waits for it:
// its messages come before the next prompt and %ERRORLEVEL% is the job's exit status. The jobs
// run here, in the same engines; the window belongs to the .exe, which this program starts.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_line.hpp"
#include "platform/arguments.hpp"
#include "platform/console.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"
#include "program_start.hpp"

int main(int argc, char** argv) {
    varnel::prepareProgramStart();
    const std::vector<std::string> utf8Arguments = varnel::commandLineArguments(argc, argv);
    std::vector<std::string_view> arguments(utf8Arguments.begin(), utf8Arguments.end());
    if (!arguments.empty() && !varnel::droppedFileArgument(arguments)) return varnel::cli::runCommandLine(arguments);

    // The window, and a file for it, go to the .exe beside this program; the prompt comes back
    // at once, as it does for the .exe itself.
    std::filesystem::path windowProgram = varnel::thisProgramFile();
    windowProgram.replace_extension(".exe");
    if (varnel::startDetachedProcess(windowProgram, utf8Arguments)) return varnel::cli::exitCompleted;
    varnel::writeToStream(stderr, "varnel-assistant：窗口程序 " + varnel::pathToUtf8(windowProgram) + " 无法启动。\n");
    return varnel::cli::exitStopped;
}
