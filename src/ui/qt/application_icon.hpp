#pragma once

#include <QIcon>

namespace varnel::ui {

// The program's icon, with its 16, 32, 48 and 64 pixel images.
QIcon applicationIcon();

}  // namespace varnel::ui
