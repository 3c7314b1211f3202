#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <functional>

// Runs Qt's event loop until pred() holds or timeoutMs have passed (a
// generous bound: the machine is shared); whether it holds.
inline bool RunUntil(const std::function<bool()>& pred, int timeoutMs = 10000)
{
    QElapsedTimer clock;
    clock.start();
    while (!pred() && clock.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return pred();
}
