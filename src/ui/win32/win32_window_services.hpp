#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "ui/model/file_choosing.hpp"
#include "ui/model/resource_languages.hpp"

namespace varnel::ui {

// What the window asks of the desktop: the modal message box and the file dialog; and of the
// engines, a program's resource languages. Tests put recording versions in their place, so that
// nothing blocks.
struct Win32WindowServices {
    std::function<void(HWND owner, std::string_view text)> showMessage;
    std::function<std::optional<std::string>(HWND owner, const FileDialogSpec& spec)> chooseFile;
    ResourceLanguageLister resourceLanguages;  // empty: the language list has its fixed entries alone
};

// "description|pattern|..." as the common dialog's filter: NUL between the parts, two at the end.
std::wstring commonDialogFilter(std::string_view pipeSeparatedFilter);

// The information box titled "提示:" with one OK button; returns when it is closed.
void showWin32MessageBox(HWND owner, std::string_view text);
// The open or save dialog of `spec`; the chosen full path (UTF-8), or none when cancelled.
std::optional<std::string> chooseFileWithWin32Dialog(HWND owner, const FileDialogSpec& spec);

Win32WindowServices desktopWin32WindowServices();

}  // namespace varnel::ui
