/*
 * Builds the program's icon from four embedded PNG images, one per pixel size.
 */
#include "ui/qt/application_icon.hpp"

namespace varnel::ui {

QIcon applicationIcon() {
    QIcon icon;
    for (int size : {16, 32, 48, 64})
        icon.addFile(QStringLiteral(":/icons/varnel-assistant-%1.png").arg(size), QSize(size, size));
    return icon;
}

}  // namespace varnel::ui
