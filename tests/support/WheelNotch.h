#pragma once

#include <QApplication>
#include <QWheelEvent>
#include <QWidget>

// One notch of the mouse wheel (away from the user; -120 towards the user,
// scrolling down) with the pointer over the middle of Control, as Qt hands it
// to the control under the pointer. Along Qt::Horizontal it is a tilt of the
// wheel (or a touchpad's sideways scroll).
inline void WheelNotch(QWidget& Control, int Delta = 120, Qt::Orientation Along = Qt::Vertical)
{
    const QPointF at(Control.width() / 2.0, Control.height() / 2.0);
    QWheelEvent notch(at, Control.mapToGlobal(at), QPoint(),
                      Along == Qt::Horizontal ? QPoint(Delta, 0) : QPoint(0, Delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&Control, &notch);
}
