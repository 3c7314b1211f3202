#pragma once

#include "platform/ui/UiLoop.h"

#include <QObject>

#include <memory>

namespace platform {

// The user-interface loop of the programs: Qt's event loop on the thread that
// owns the QCoreApplication. Calls posted or handed over from other threads
// reach it as queued events.
class QtUiLoop : public UiLoop {
public:
    // Needs a QCoreApplication (or QApplication) on the calling thread.
    QtUiLoop();
    ~QtUiLoop() override;

    std::unique_ptr<TimerBackend> CreateTimer(std::function<void()> onTick) override;
    void ProcessMessages() override;
    void Sleep(int ms) override;

protected:
    void Wake() override;

private:
    // Context of the queued deliveries; they are dropped once it is gone.
    std::unique_ptr<QObject> receiver_;
};

} // namespace platform
