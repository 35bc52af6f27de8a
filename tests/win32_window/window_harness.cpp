/*
 * Builds the real main window with its message box, file chooser and resource-language lookup
 * replaced by lambdas that work on the harness's public members. The helpers drive it with
 * SendMessageW, which returns after the window procedure has handled the message, so a test can
 * check the result on its next line. Where a change made by message does not notify the parent, as
 * with a list or tab selection, the helper sends that notification itself. Dialog answers must be
 * queued before the click that opens the dialog.
 */
#include "window_harness.hpp"

#include <commctrl.h>
#include <shlobj.h>

#include <cstring>

#include "ui/win32/wide_text.hpp"

namespace varnel::ui::testing {

WindowHarness::WindowHarness() {
    Win32WindowServices services;
    // The lambdas capture this, so the harness must stay where it was built. This one also reads
    // window_, which is null until the assignment below, so no message may come from the window's
    // constructor.
    services.showMessage = [this](HWND, std::string_view text) {
        messages.emplace_back(text);
        topmostDuringMessage.push_back(window_->isTopmost());
        busyCursorDuringMessage.push_back(showsBusyCursor(window_->handle()));
    };
    services.chooseFile = [this](HWND, const FileDialogSpec& spec) -> std::optional<std::string> {
        dialogTitles.emplace_back(spec.title);
        if (dialogAnswers.empty()) return std::nullopt;
        std::optional<std::string> answer = dialogAnswers.front();
        dialogAnswers.pop_front();
        return answer;
    };
    services.resourceLanguages = [this](const std::string& program) {
        const auto found = resourceLanguages.find(program);
        return found == resourceLanguages.end() ? std::vector<std::uint16_t>() : found->second;
    };
    window_ = std::make_unique<Win32MainWindow>(std::move(services));
    window_->start(SW_SHOWNOACTIVATE);
}

namespace {

void notifyParent(HWND control, int notification) {
    SendMessageW(GetParent(control), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(control), notification),
                 reinterpret_cast<LPARAM>(control));
}

}  // namespace

void typeInto(HWND box, std::string_view utf8) {
    SendMessageW(box, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(toWide(utf8).c_str()));
    notifyParent(box, EN_CHANGE);
}

void leave(HWND box) { notifyParent(box, EN_KILLFOCUS); }

void click(HWND button) { SendMessageW(button, BM_CLICK, 0, 0); }

void chooseItem(HWND list, int index) {
    SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    notifyParent(list, CBN_SELCHANGE);
}

void chooseTab(HWND tabs, int index) {
    SendMessageW(tabs, TCM_SETCURSEL, static_cast<WPARAM>(index), 0);
    NMHDR header{tabs, static_cast<UINT_PTR>(GetDlgCtrlID(tabs)), TCN_SELCHANGE};
    SendMessageW(GetParent(tabs), WM_NOTIFY, header.idFrom, reinterpret_cast<LPARAM>(&header));
}

void chooseMenuItem(HWND window, ControlId item) {
    SendMessageW(window, WM_COMMAND, MAKEWPARAM(Win32MainWindow::commandOf(item), 0), 0);
}

void dropFiles(HWND target, const std::vector<std::filesystem::path>& paths) {
    std::wstring list;
    for (const std::filesystem::path& path : paths) {
        list += path.wstring();
        list += L'\0';
    }
    // A second NUL ends the list: paths a and b are stored as a, NUL, b, NUL, NUL.
    list += L'\0';
    const std::size_t listBytes = list.size() * sizeof(wchar_t);
    HGLOBAL memory = GlobalAlloc(GHND, sizeof(DROPFILES) + listBytes);
    auto* drop = static_cast<DROPFILES*>(GlobalLock(memory));
    drop->pFiles = sizeof(DROPFILES);
    drop->fWide = TRUE;
    std::memcpy(reinterpret_cast<char*>(drop) + sizeof(DROPFILES), list.data(), listBytes);
    GlobalUnlock(memory);
    // The receiver's DragFinish frees the memory.
    SendMessageW(target, WM_DROPFILES, reinterpret_cast<WPARAM>(memory), 0);
}

std::string textOf(HWND window) { return toUtf8(windowText(window)); }

bool isChecked(HWND box) { return SendMessageW(box, BM_GETCHECK, 0, 0) == BST_CHECKED; }

// Reads the control's own style bit; IsWindowVisible would also depend on its parents being shown.
bool isVisible(HWND control) { return (GetWindowLongPtrW(control, GWL_STYLE) & WS_VISIBLE) != 0; }

bool showsBusyCursor(HWND window) {
    // Makes the window choose its cursor as a pointer move would. The handles can then be
    // compared, because LoadCursorW returns the same shared handle for a system cursor.
    SendMessageW(window, WM_SETCURSOR, reinterpret_cast<WPARAM>(window), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    return GetCursor() == LoadCursorW(nullptr, MAKEINTRESOURCEW(32514) /* IDC_WAIT */);
}

}  // namespace varnel::ui::testing
