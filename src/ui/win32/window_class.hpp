#pragma once

#include <windows.h>

namespace varnel::ui {

// Registers one of the program's top-level window classes, once per process: its procedure, the
// program's icon, the arrow cursor and the dialog background.
void registerWindowClass(const wchar_t* name, WNDPROC procedure);

// The program's icon at `size` pixels from its resources; the system's application icon where the
// running executable has none (the tests).
HICON programIcon(int size);

}  // namespace varnel::ui
