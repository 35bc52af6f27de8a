#pragma once

#include <QRect>
#include <QSize>
#include <vector>

class QWidget;

namespace varnel::ui {

// Places controls at the form's reference geometry (pixels for a 9-point font), all scaled by
// one factor: the smallest at which every control shows its text unclipped with the font it
// really has. Arrangement and proportions stay those of the form.
class ReferenceLayout {
public:
    // `reference` is in the reference coordinates of the widget's parent.
    void place(QWidget* widget, QRect reference);
    // A container whose size is set directly (a tab page): only sized, never moved.
    void size(QWidget* container, QSize reference);

    double requiredScale() const;
    void apply(double scale) const;

private:
    struct Placement {
        QWidget* widget;
        QRect reference;
        bool sizeOnly;
    };
    std::vector<Placement> placements_;
};

// The smallest size at which the control shows its text unclipped; an empty size when the
// control has no such need (containers, text areas that scroll).
QSize neededSize(const QWidget* widget);

QRect scaled(QRect reference, double scale);
QSize scaled(QSize reference, double scale);

}  // namespace varnel::ui
