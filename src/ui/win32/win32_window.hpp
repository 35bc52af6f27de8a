#pragma once

#include <string_view>

namespace varnel::ui {

// The window as the program opens it: the common controls, the window, and the message loop
// until it closes; the exit status. All `main` needs of the window, without <windows.h>.
// `droppedFile` (UTF-8), a file dropped on the program's icon, goes to the extraction tab's
// program box as a drop on the box would; empty for none.
int runWin32Window(std::string_view droppedFile = {});

}  // namespace varnel::ui
