/*
 * Lets digits be typed freely, even none at all, and reads them as a number only when the arrows
 * or a caller need one. Typing, stepping and setText all end in the inner line edit, whose change
 * signal is passed on as the box's own, so a listener hears of each change by one route.
 */
#include "ui/qt/minimum_length_box.hpp"

#include <QLineEdit>
#include <QStyleOptionSpinBox>
#include <algorithm>

#include "extraction/extraction_options.hpp"
#include "ui/model/option_values.hpp"

namespace varnel::ui {

MinimumLengthBox::MinimumLengthBox(QWidget* parent) : QAbstractSpinBox(parent) {
    setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    setAccelerated(true);
    connect(lineEdit(), &QLineEdit::textChanged, this, &MinimumLengthBox::textChanged);
}

QString MinimumLengthBox::text() const { return lineEdit()->text(); }

void MinimumLengthBox::setText(const QString& text) { lineEdit()->setText(text); }

int MinimumLengthBox::value() const { return minimumLengthValue(text().toStdString()); }

// An empty text passes, since all_of holds for an empty range. Anything but 0 to 9 is Invalid
// rather than Intermediate, so the keystroke is refused at once. The range is not checked here.
QValidator::State MinimumLengthBox::validate(QString& input, int&) const {
    const bool digitsOnly = std::all_of(input.begin(), input.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    return digitsOnly ? QValidator::Acceptable : QValidator::Invalid;
}

void MinimumLengthBox::stepBy(int steps) {
    setText(QString::number(steppedMinimumLength(text().toStdString(), steps)));
    selectAll();
}

// An empty box counts as 0, so only the up arrow works there, as it does at 1.
QAbstractSpinBox::StepEnabled MinimumLengthBox::stepEnabled() const {
    if (isReadOnly()) return StepNone;
    StepEnabled enabled = StepNone;
    if (value() < minimumLengthLimit) enabled |= StepUpEnabled;
    if (value() > 1) enabled |= StepDownEnabled;
    return enabled;
}

QSize MinimumLengthBox::sizeHint() const {
    // Room for the widest value, "2048", beside the arrows.
    ensurePolished();
    QStyleOptionSpinBox option;
    initStyleOption(&option);
    const QFontMetrics metrics = fontMetrics();
    const QSize content(metrics.horizontalAdvance(QStringLiteral("2048")) + 4, lineEdit()->sizeHint().height());
    return style()->sizeFromContents(QStyle::CT_SpinBox, &option, content, this);
}

QSize MinimumLengthBox::minimumSizeHint() const { return sizeHint(); }

void MinimumLengthBox::focusOutEvent(QFocusEvent* event) {
    // The base class finishes its own focus handling before listeners may change the text.
    QAbstractSpinBox::focusOutEvent(event);
    emit focusLost();
}

}  // namespace varnel::ui
