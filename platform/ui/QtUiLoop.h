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

    // Timers whose interval is a multiple of this step tick together on one
    // shared clock, so that the programs' periodic work (the 20 ms refresh,
    // the 100 ms odometry, readouts and drawing) wakes the process once per
    // step, not once per timer at scattered moments.
    static constexpr int GridMs = 20;
    class TimerGrid;

protected:
    void Wake() override;

private:
    // Shared with the timers, which outlive the loop harmlessly.
    std::shared_ptr<TimerGrid> grid_;
    // Context of the queued deliveries; they are dropped once it is gone.
    std::unique_ptr<QObject> receiver_;
};

} // namespace platform
