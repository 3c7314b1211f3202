#pragma once

#include <QApplication>
#include <QWheelEvent>
#include <QWidget>

// One notch of the mouse wheel (away from the user; -120 towards the user,
// scrolling down) with the pointer over the middle of Control, as Qt hands it
// to the control under the pointer.
inline void WheelNotch(QWidget& Control, int Delta = 120)
{
    const QPointF at(Control.width() / 2.0, Control.height() / 2.0);
    QWheelEvent notch(at, Control.mapToGlobal(at), QPoint(), QPoint(0, Delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&Control, &notch);
}
