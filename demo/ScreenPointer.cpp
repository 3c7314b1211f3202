#include "demo/ScreenPointer.h"

#include <QCursor>
#include <QGuiApplication>

namespace demo {

void MoveScreenPointer(int X, int Y)
{
    // Wayland refuses, and Qt would print a warning for every report.
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return;
    QCursor::setPos(X, Y);
}

} // namespace demo
