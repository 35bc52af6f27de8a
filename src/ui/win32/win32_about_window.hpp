#pragma once

#include <windows.h>

#include <functional>

namespace varnel::ui {

// The About window: title, author, contact address and note, and an OK button. Modeless, owned
// by the main window and opened centred on it. `contactClicked` runs before the mail program opens (the main window
// leaves the top then, so that the mail window is not hidden behind it); `closed` once it is gone.
HWND openWin32AboutWindow(HWND owner, HFONT font, UINT dpi, std::function<void()> contactClicked,
                          std::function<void()> closed);

}  // namespace varnel::ui
