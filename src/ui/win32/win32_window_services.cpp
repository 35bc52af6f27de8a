#include "ui/win32/win32_window_services.hpp"

#include <commdlg.h>

#include <array>

#include "ui/model/resource_languages.hpp"
#include "ui/win32/wide_text.hpp"

namespace varnel::ui {

// "Text|*.txt" becomes Text, NUL, *.txt, NUL, NUL.
std::wstring commonDialogFilter(std::string_view pipeSeparatedFilter) {
    std::wstring filter = toWide(pipeSeparatedFilter);
    for (wchar_t& character : filter)
        if (character == L'|') character = L'\0';
    // One NUL ends the last pattern, a second the list.
    filter.push_back(L'\0');
    filter.push_back(L'\0');
    return filter;
}

void showWin32MessageBox(HWND owner, std::string_view text) {
    MessageBoxW(owner, toWide(text).c_str(), L"提示:", MB_OK | MB_ICONINFORMATION);
}

std::optional<std::string> chooseFileWithWin32Dialog(HWND owner, const FileDialogSpec& spec) {
    // These three strings must outlive the dialog call, because the structure keeps only pointers
    // into them.
    const std::wstring filter = commonDialogFilter(spec.filter);
    const std::wstring title = toWide(spec.title);
    const std::wstring extension = toWide(spec.defaultExtension);
    // Long paths: the dialog writes up to the buffer's size and fails beyond it.
    std::array<wchar_t, 32768> chosen{};

    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = owner;
    dialog.lpstrFilter = filter.c_str();
    dialog.nFilterIndex = 1;
    // The buffer is also the initial file name; being zeroed, it opens the dialog with none.
    dialog.lpstrFile = chosen.data();
    dialog.nMaxFile = static_cast<DWORD>(chosen.size());
    dialog.lpstrTitle = title.c_str();
    dialog.lpstrDefExt = extension.empty() ? nullptr : extension.c_str();
    dialog.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST;
    if (spec.namesNewFile) {
        dialog.Flags |= OFN_OVERWRITEPROMPT;
        // Zero means a cancel or a failure, such as a path too long for the buffer; the caller
        // sees none for both.
        if (!GetSaveFileNameW(&dialog)) return std::nullopt;
    } else {
        dialog.Flags |= OFN_FILEMUSTEXIST;
        if (!GetOpenFileNameW(&dialog)) return std::nullopt;
    }
    return toUtf8(chosen.data());
}

Win32WindowServices desktopWin32WindowServices() {
    return {showWin32MessageBox, chooseFileWithWin32Dialog, resourceLanguagesOfFile};
}

}  // namespace varnel::ui
