#include "ui/win32/form_fit.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "ui/win32/wide_text.hpp"

namespace varnel::ui {
namespace {

// Measures texts in the window font: one line, or wrapped within a width.
class TextMeasure {
public:
    TextMeasure(HFONT font, UINT dpi) : context_(CreateCompatibleDC(nullptr)), dpi_(dpi) {
        previous_ = SelectObject(context_, font);
    }
    ~TextMeasure() {
        SelectObject(context_, previous_);
        DeleteDC(context_);
    }
    TextMeasure(const TextMeasure&) = delete;
    TextMeasure& operator=(const TextMeasure&) = delete;

    SIZE line(const std::wstring& text) const { return wrapped(text, 0); }
    // `width` 0: no wrapping.
    SIZE wrapped(const std::wstring& text, int width) const {
        RECT box{0, 0, width, 0};
        const std::wstring shown = text.empty() ? L"0" : text;
        const UINT format = DT_CALCRECT | DT_NOPREFIX | (width > 0 ? UINT{DT_WORDBREAK} : UINT{DT_SINGLELINE});
        DrawTextW(context_, shown.c_str(), static_cast<int>(shown.size()), &box, format);
        return {text.empty() ? 0 : box.right, box.bottom};
    }
    // A system metric at the window's DPI (check box square, scroll bar arrow).
    int pixels(int at96) const { return MulDiv(at96, static_cast<int>(dpi_), 96); }

private:
    HDC context_;
    HGDIOBJ previous_;
    UINT dpi_;
};

// Whether the control shows its text unclipped in `size` pixels.
bool fits(const TextMeasure& measure, const FormPlacement& placement, SIZE size) {
    const int border = measure.pixels(2);
    const SIZE digit = measure.line(L"0");
    const int editHeight = digit.cy + 2 * border + 2;
    const auto within = [&](int width, int height) { return width <= size.cx && height <= size.cy; };
    switch (placement.kind) {
        case ControlKind::Label: {
            const SIZE text = measure.line(windowText(placement.control));
            return within(text.cx + 2, text.cy);
        }
        case ControlKind::CheckBox: {
            const int box = measure.pixels(13) + measure.pixels(4);
            const SIZE text = measure.line(windowText(placement.control));
            return within(box + text.cx + 2, text.cy);
        }
        case ControlKind::WrappingCheckBox: {
            const int box = measure.pixels(13) + measure.pixels(4);
            const SIZE text = measure.wrapped(windowText(placement.control), size.cx - box - 2);
            return text.cx <= size.cx - box - 2 && text.cy <= size.cy;
        }
        case ControlKind::Button:
        case ControlKind::BrowseButton: {
            const SIZE text = measure.line(windowText(placement.control));
            return within(text.cx + 2 * border + 8, text.cy + 2 * border);
        }
        case ControlKind::DropDownList: {
            int widest = 0;
            for (std::string_view item : placement.items)
                widest = std::max(widest, static_cast<int>(measure.line(toWide(item)).cx));
            return within(widest + measure.pixels(17) + 4 * border + 4, editHeight);
        }
        case ControlKind::NumberBox:
            // Four digits beside the arrows.
            return within(measure.line(L"0000").cx + measure.pixels(17) + 2 * border, editHeight);
        case ControlKind::PathBox:
        case ControlKind::RangeBox: return within(0, editHeight);
        case ControlKind::GroupBox: return within(measure.line(windowText(placement.control)).cx + 16, 0);
        default: return true;
    }
}

bool allFit(const TextMeasure& measure, std::span<const FormPlacement> placements, double scale) {
    return std::all_of(placements.begin(), placements.end(), [&](const FormPlacement& placement) {
        const RECT place = scaledRect(placement.reference, scale);
        // One pixel spare, as text drawn to the very edge touches the frame.
        return fits(measure, placement, {place.right - place.left - 1, place.bottom - place.top - 1});
    });
}

}  // namespace

int scaledLength(int formUnits, double scale) { return static_cast<int>(std::lround(formUnits * scale)); }

RECT scaledRect(FormRect reference, double scale) {
    return {scaledLength(reference.x, scale), scaledLength(reference.y, scale),
            scaledLength(reference.x + reference.width, scale), scaledLength(reference.y + reference.height, scale)};
}

double fittingScale(HFONT font, UINT dpi, std::span<const FormPlacement> placements) {
    const TextMeasure measure(font, dpi);
    const double monitor = dpi / 96.0;
    // Grows in small steps: a wrapped caption's height changes with its width, so no one
    // formula gives the answer. Beyond twice the monitor's scale the window is left as it is.
    for (double scale = monitor; scale < 2 * monitor; scale *= 1.02)
        if (allFit(measure, placements, scale)) return scale;
    return 2 * monitor;
}

}  // namespace varnel::ui
