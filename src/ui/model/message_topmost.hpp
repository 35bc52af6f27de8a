#pragma once

namespace varnel::ui {

// Shows a modal message box from the main window: a topmost window drops its topmost state
// while the box is up, so that the box shows in front of it, and is topmost again once the box
// is closed. `topmost` is the window's state as the box opens; `setTopmost(bool)` changes it and
// `showBox()` returns when the box is closed.
template <typename SetTopmost, typename ShowBox>
void showMessageWithTopmostDropped(bool topmost, SetTopmost&& setTopmost, ShowBox&& showBox) {
    if (topmost) setTopmost(false);
    showBox();
    if (topmost) setTopmost(true);
}

}  // namespace varnel::ui
