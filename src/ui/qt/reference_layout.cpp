/*
 * Collects widgets with their reference rectangles, finds one scale at which each of them has room
 * for its text, and sets the scaled geometry. Placements are recorded first, then requiredScale
 * measures them and apply moves or sizes them; requiredScale itself changes no geometry. Captions,
 * list items and fonts must be set before measuring, because the needed sizes are read from the
 * live widgets. The widgets are held as plain pointers and must outlive the calls.
 */
#include "ui/qt/reference_layout.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <QWidget>
#include <algorithm>
#include <cmath>

#include "ui/qt/minimum_length_box.hpp"
#include "ui/qt/wrapping_check_box.hpp"

namespace varnel::ui {
namespace {

int scaledCoordinate(int value, double scale) { return static_cast<int>(std::lround(value * scale)); }

int frameWidth(const QWidget* widget) {
    return widget->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, widget);
}

// The text's real extent: CJK characters come from a fallback font, often taller than the
// widget's own font, and mnemonic markers take no room.
QSize textExtent(const QWidget* widget, const QString& text) {
    const QFontMetrics metrics = widget->fontMetrics();
    // The huge rectangle keeps the text from being limited by the area. The font's own height is
    // the lower bound, so an empty text still counts as one line.
    const QSize extent = metrics.boundingRect(QRect(0, 0, 100000, 100000), Qt::TextShowMnemonic, text).size();
    return {extent.width(), std::max(extent.height(), metrics.height())};
}

}  // namespace

// Rounds the edges, not the width and height, so that controls which touch in the reference still
// touch when scaled. At 1.5, x 3 with width 5 runs from 5 to 12, and a neighbour at x 8 starts at
// 12 as well; rounding the width 7.5 to 8 would make them overlap.
QRect scaled(QRect reference, double scale) {
    const int left = scaledCoordinate(reference.x(), scale);
    const int top = scaledCoordinate(reference.y(), scale);
    const int right = scaledCoordinate(reference.x() + reference.width(), scale);
    const int bottom = scaledCoordinate(reference.y() + reference.height(), scale);
    return {left, top, right - left, bottom - top};
}

QSize scaled(QSize reference, double scale) {
    return {scaledCoordinate(reference.width(), scale), scaledCoordinate(reference.height(), scale)};
}

QSize neededSize(const QWidget* widget) {
    // A single-line text box: the text between a frame and a pixel of margin.
    const int editHeight = textExtent(widget, QStringLiteral("0")).height() + 2 * frameWidth(widget) + 2;
    // Must come before the QCheckBox test, which a WrappingCheckBox also passes: there its caption
    // would be measured as one long line.
    if (const auto* box = qobject_cast<const WrappingCheckBox*>(widget)) return box->sizeHint();
    if (const auto* box = qobject_cast<const MinimumLengthBox*>(widget)) return {box->sizeHint().width(), editHeight};
    if (const auto* box = qobject_cast<const QCheckBox*>(widget)) {
        const QStyle* style = box->style();
        const int indicator = style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, box);
        const int spacing = style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, box);
        const QSize text = textExtent(box, box->text());
        return {indicator + spacing + text.width() + 2, std::max(indicator, text.height())};
    }
    if (const auto* label = qobject_cast<const QLabel*>(widget)) {
        // A picture counts in device-independent pixels, the unit of widget geometry, whatever its
        // pixel ratio.
        if (!label->pixmap().isNull()) return label->pixmap().deviceIndependentSize().toSize();
        QString text = label->text();
        // Tags take no room on screen, so they are removed before measuring, for automatically
        // detected formats too.
        if (label->textFormat() != Qt::PlainText) text.remove(QRegularExpression(QStringLiteral("<[^>]*>")));
        const QSize extent = textExtent(label, text);
        return {extent.width() + 2, extent.height()};
    }
    if (const auto* button = qobject_cast<const QPushButton*>(widget)) {
        const QSize text = textExtent(button, button->text());
        return {text.width() + 2 * frameWidth(button) + 8, text.height() + 2 * frameWidth(button)};
    }
    if (const auto* combo = qobject_cast<const QComboBox*>(widget)) {
        // The widest item decides, not the current one, so a later selection is not clipped.
        QSize widest;
        for (int index = 0; index < combo->count(); ++index)
            widest = widest.expandedTo(textExtent(combo, combo->itemText(index)));
        const int arrow = combo->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, combo);
        return {widest.width() + arrow + 4 * frameWidth(combo) + 4, widest.height() + 2 * frameWidth(combo) + 2};
    }
    // A width of 0 makes no demand: a path may be longer than its box and scrolls inside it.
    if (qobject_cast<const QLineEdit*>(widget)) return {0, editHeight};
    if (const auto* group = qobject_cast<const QGroupBox*>(widget))
        return {textExtent(group, group->title()).width() + 16, 0};
    // A default QSize is -1 by -1, which requiredScale passes over just like 0.
    return {};
}

void ReferenceLayout::place(QWidget* widget, QRect reference) { placements_.push_back({widget, reference, false}); }

void ReferenceLayout::size(QWidget* container, QSize reference) {
    placements_.push_back({container, QRect(QPoint(0, 0), reference), true});
}

double ReferenceLayout::requiredScale() const {
    // Starting from 1.0 means the form may grow but never shrinks below its reference size.
    double scale = 1.0;
    for (const Placement& placement : placements_) {
        // Polishing gives the widget its final style and font even before it is shown; measuring
        // earlier could use the wrong font.
        placement.widget->ensurePolished();
        const QSize needed = neededSize(placement.widget);
        // One pixel spare so that rounding the scaled edges never takes a pixel away.
        if (needed.width() > 0) scale = std::max(scale, double(needed.width() + 1) / placement.reference.width());
        // A needed height of 29 in a reference height of 20 asks for 30 / 20 = 1.5. Rounding both
        // edges can cost at most one pixel of those 30, which still leaves 29.
        if (needed.height() > 0) scale = std::max(scale, double(needed.height() + 1) / placement.reference.height());
    }
    return scale;
}

void ReferenceLayout::apply(double scale) const {
    for (const Placement& placement : placements_) {
        const QRect geometry = scaled(placement.reference, scale);
        if (placement.sizeOnly)
            placement.widget->setFixedSize(geometry.size());
        else
            placement.widget->setGeometry(geometry);
    }
}

}  // namespace varnel::ui
