#pragma once

namespace varnel::ui {

// Opens the main window and processes its events until it is closed; returns the exit status.
// Without a display to show it on, says so in one line and returns non-zero.
int runWindow(int argc, char** argv);

}  // namespace varnel::ui
