#pragma once

namespace varnel::ui {

// The window as the program opens it: the common controls, the window, and the message loop
// until it closes; the exit status. All `main` needs of the window, without <windows.h>.
int runWin32Window();

}  // namespace varnel::ui
