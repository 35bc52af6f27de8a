#include <cstdio>
#include <string_view>
#include <vector>

#include "cli/command_line.hpp"

#if defined(VARNEL_HAVE_UI)
#include "ui/application.hpp"
#endif

int main(int argc, char** argv) {
    std::vector<std::string_view> arguments(argv + 1, argv + argc);
    if (!arguments.empty()) return varnel::cli::runCommandLine(arguments);
#if defined(VARNEL_HAVE_UI)
    return varnel::ui::runWindow(argc, argv);
#else
    varnel::cli::printGeneralHelp(stdout);
    return varnel::cli::exitCompleted;
#endif
}
