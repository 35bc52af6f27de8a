/*
 * Finds the narrowest width at which the caption wraps into the given number of lines, and paints
 * the caption itself beside the style's indicator. Measuring and painting share the same text
 * flags and the same text offset; if they differed, the caption could break at other places than
 * measured and be clipped.
 */
#include "ui/qt/wrapping_check_box.hpp"

#include <QStyleOptionButton>
#include <QStylePainter>

namespace varnel::ui {
namespace {

constexpr int textFlags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap;

}  // namespace

WrappingCheckBox::WrappingCheckBox(const QString& text, int lines, QWidget* parent)
    : QCheckBox(text, parent), lines_(lines) {}

int WrappingCheckBox::textOffset() const {
    return style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, this) +
           style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, this);
}

QSize WrappingCheckBox::sizeHint() const {
    const QFontMetrics metrics = fontMetrics();
    // Measured on the caption itself: its CJK characters come from a taller fallback font.
    const int lineHeight = metrics.boundingRect(QRect(0, 0, 100000, 100000), textFlags, text()).height();
    const int height = lineHeight * lines_;
    // Narrowest width whose wrapped caption still fits the lines.
    int low = 1;
    // The full one-line width is taken as fitting, so high stays a width that fits while low
    // climbs towards it; the search ends when they meet.
    int high = metrics.horizontalAdvance(text()) + 1;
    while (low < high) {
        const int middle = (low + high) / 2;
        const QRect wrapped = metrics.boundingRect(QRect(0, 0, middle, 100000), textFlags, text());
        // Height alone is not enough: a piece that cannot be broken may stick out beyond the width
        // without adding a line.
        if (wrapped.height() <= height && wrapped.width() <= middle)
            high = middle;
        else
            low = middle + 1;
    }
    return {textOffset() + high + 1, height};
}

void WrappingCheckBox::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    const QString caption = option.text;
    // With the text cleared the style draws only the indicator; otherwise the caption would appear
    // twice.
    option.text.clear();
    painter.drawControl(QStyle::CE_CheckBox, option);

    QRect textArea = rect();
    textArea.setLeft(textOffset());
    style()->drawItemText(&painter, textArea, textFlags, palette(), isEnabled(), caption, QPalette::WindowText);
}

}  // namespace varnel::ui
