#pragma once

#include <windows.h>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/win32/win32_main_window.hpp"

namespace varnel::ui::testing {

// The real Win32 main window, shown, with a recording message sink and a scripted file chooser
// in place of the modal boxes.
class WindowHarness {
public:
    WindowHarness();

    Win32MainWindow& window() { return *window_; }
    HWND at(ControlId id) const { return window_->control(id); }
    const WindowModel& model() const { return window_->model(); }

    std::vector<std::string> messages;
    // Whether the window was topmost, and showed the busy cursor, while each message was up.
    std::vector<bool> topmostDuringMessage;
    std::vector<bool> busyCursorDuringMessage;
    // Answers for the next file dialogs (none: cancelled), and the dialogs that were opened.
    std::deque<std::optional<std::string>> dialogAnswers;
    std::vector<std::string> dialogTitles;
    // The resource languages of made-up programs; any other program has none.
    std::map<std::string, std::vector<std::uint16_t>> resourceLanguages;

private:
    std::unique_ptr<Win32MainWindow> window_;
};

// What a user's action makes the controls send, sent to the same window procedures.
void typeInto(HWND box, std::string_view utf8);  // WM_SETTEXT, then the box's EN_CHANGE
void leave(HWND box);                            // the box's EN_KILLFOCUS
void click(HWND button);                         // BM_CLICK
void chooseItem(HWND list, int index);           // CB_SETCURSEL, then CBN_SELCHANGE
void chooseTab(HWND tabs, int index);            // TCM_SETCURSEL, then TCN_SELCHANGE
void chooseMenuItem(HWND window, ControlId item);
// Files dropped on a control: an HDROP of wide paths in WM_DROPFILES, as Explorer sends it.
void dropFiles(HWND target, const std::vector<std::filesystem::path>& paths);

std::string textOf(HWND window);  // UTF-8
bool isChecked(HWND box);
bool isVisible(HWND control);
// Whether the window answers the pointer with the busy cursor (its WM_SETCURSOR over the client).
bool showsBusyCursor(HWND window);

}  // namespace varnel::ui::testing
