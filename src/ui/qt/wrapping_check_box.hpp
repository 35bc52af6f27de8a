#pragma once

#include <QCheckBox>

namespace varnel::ui {

// A check box whose caption wraps over the lines its box is high, as two of the form's long
// captions do; text() stays the caption as written.
class WrappingCheckBox : public QCheckBox {
    Q_OBJECT
public:
    WrappingCheckBox(const QString& text, int lines, QWidget* parent = nullptr);

    // The smallest size that shows the caption on at most `lines` lines.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& position) const override { return rect().contains(position); }

private:
    int textOffset() const;
    int lines_;
};

}  // namespace varnel::ui
