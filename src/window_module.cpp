// The window as a loadable module: the command line never pays for loading the window toolkit.
#include "ui/application.hpp"

extern "C" __attribute__((visibility("default"))) int varnel_run_window(int argc, char** argv) {
    return varnel::ui::runWindow(argc, argv);
}
