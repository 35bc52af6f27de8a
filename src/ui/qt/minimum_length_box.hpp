#pragma once

#include <QAbstractSpinBox>

namespace varnel::ui {

// A minimum-length box: digits only (a "-" never gets in), up-down arrows over 1 to 2048, and
// text the user may leave empty or at "00" until the focus leaves; the window polices the text.
class MinimumLengthBox : public QAbstractSpinBox {
    Q_OBJECT
public:
    explicit MinimumLengthBox(QWidget* parent = nullptr);

    QString text() const;
    void setText(const QString& text);
    // The text's number, truncated; 0 when empty.
    int value() const;

    QValidator::State validate(QString& input, int& position) const override;
    void fixup(QString&) const override {}
    void stepBy(int steps) override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void textChanged(const QString& text);
    void focusLost();

protected:
    StepEnabled stepEnabled() const override;
    void focusOutEvent(QFocusEvent* event) override;
};

}  // namespace varnel::ui
