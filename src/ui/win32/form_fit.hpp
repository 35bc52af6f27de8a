#pragma once

#include <windows.h>

#include <span>
#include <string_view>

#include "ui/model/form.hpp"

namespace varnel::ui {

// A control made from the form and where the form puts it, in form units.
struct FormPlacement {
    HWND control;
    ControlKind kind;
    FormRect reference;
    // A drop-down list's entries as the form gives them. A list filled later (a program's
    // languages) shows its longer entries in its open list rather than growing the window.
    std::span<const std::string_view> items = {};
};

// The factor from form units to pixels: the monitor's (dpi / 96), or more where the font needs
// it, the smallest at which every control shows its text unclipped in `font`. The arrangement and
// proportions stay those of the form.
double fittingScale(HFONT font, UINT dpi, std::span<const FormPlacement> placements);

// A form rectangle in pixels; edges are rounded, so that neighbours stay neighbours.
RECT scaledRect(FormRect reference, double scale);
int scaledLength(int formUnits, double scale);

}  // namespace varnel::ui
