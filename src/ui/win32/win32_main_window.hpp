#pragma once

#include <windows.h>

#include <array>
#include <functional>
#include <string>

#include "ui/model/window_model.hpp"
#include "ui/win32/win32_window_services.hpp"

namespace varnel::ui {

// The main window in Win32: makes a control for each entry of the form table, hands the
// controls' notifications to the window model, shows the controls the model reports changed,
// and runs the model's requests with a host on the run's own tab.
class Win32MainWindow {
public:
    explicit Win32MainWindow(Win32WindowServices services);
    ~Win32MainWindow();
    Win32MainWindow(const Win32MainWindow&) = delete;
    Win32MainWindow& operator=(const Win32MainWindow&) = delete;

    // What follows the window's creation: topmost, visible, the memory-trim timer running.
    void start(int showCommand = SW_SHOWNORMAL);

    HWND handle() const { return window_; }
    // The control made for a form entry; none for the menus and their items.
    HWND control(ControlId id) const { return controls_[indexOf(id)]; }
    // A number box's arrows.
    HWND upDownOf(ControlId numberBox) const;
    HMENU menuBar() const { return menuBar_; }
    // The command identifier of a control or menu item, as WM_COMMAND carries it.
    static int commandOf(ControlId id);
    HWND aboutWindow() const { return about_; }
    const WindowModel& model() const { return model_; }
    bool isTopmost() const;
    // The one way runs report: the modal message, with the topmost state suspended meanwhile.
    void showInfoMessage(std::string_view text);
    // A file dropped on the program's icon: the extraction tab's program box takes it as a drop
    // on the box, with the same extensions and the comparison name derived.
    void takeDroppedProgram(std::string_view path);

    // Called once the window is gone (the program's window posts its quit message here).
    std::function<void()> onDestroyed;

private:
    static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK pathBoxProcedure(HWND box, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR subclass,
                                             DWORD_PTR data);
    static LRESULT CALLBACK groupBoxProcedure(HWND box, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR subclass,
                                              DWORD_PTR data);
    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);

    void createControls();
    void createControl(const ControlSpec& spec);
    void layOut(UINT dpi);
    // Where a control lies, in pixels: a drop-down list with the height of its open list.
    RECT placeOf(ControlId id) const;
    // Whether a control is to be seen: on the window or the tab shown, and not hidden by the model.
    bool shownNow(ControlId id) const;
    void setItemsOf(ControlId list);
    void onCommand(int command, int notification);
    LRESULT onNotify(const NMHDR& header, LPARAM lParam);
    void onDropped(ControlId box, HDROP drop);
    // A read-only path box takes a pasted path as a drop: the clipboard's files, or text naming
    // one full path. Anything else is no path and changes nothing.
    void onPasted(ControlId box);
    // A read-only box's own menu: the edit control's greys "粘贴" out in a read-only box.
    void showPathBoxMenu(HWND box, LPARAM where);

    // Shows the model's state of the controls an event changed.
    void showChanges(const ChangedControls& changed);
    void showControl(ControlId id);
    void showPage(int index);
    void setTopmost(bool topmost);
    void setBusy(bool busy);
    void chooseFile(ControlId browse);
    void openAboutWindow();
    void close();

    void runClicked(ControlId button);

    Win32WindowServices services_;
    WindowModel model_;
    HWND window_ = nullptr;
    HMENU menuBar_ = nullptr;
    std::array<HWND, controlCount> controls_{};
    std::array<HMENU, controlCount> menus_{};
    std::array<HWND, controlCount> upDowns_{};
    HFONT font_ = nullptr;
    double scale_ = 1.0;  // form units to pixels
    HWND about_ = nullptr;
    int showingChanges_ = 0;  // the model's changes being shown: the controls' own notifications end here
    int busy_ = 0;
    bool topmost_ = false;
};

}  // namespace varnel::ui
