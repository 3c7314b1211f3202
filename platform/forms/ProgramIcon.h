#pragma once

#include <QIcon>
#include <QString>

namespace platform {

// A program's icon from its SVG drawing (the same file the desktop's menu
// shows), drawn at the sizes window managers and task bars ask for. A
// drawing that cannot be read gives an empty icon: the desktop's default.
QIcon ProgramIcon(const QString& SvgPath);

} // namespace platform
