#pragma once

#include "platform/Object.h"
#include "platform/ui/UiLoop.h"

#include <memory>

namespace platform {

// Periodic user-interface timer. Its handler gets the timer as sender and is
// expected to use Interval() as its time step rather than reading a clock.
// Created stopped; SetEnabled(true) starts it. Changing the interval of a
// running timer restarts its period.
class TTimer : public TObject {
public:
    TTimer(UiLoop& loop, int intervalMs, TNotifyEvent onTimer);
    ~TTimer() override;

    int Interval() const { return interval_; }
    void SetInterval(int ms);
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool on);

    TNotifyEvent OnTimer;

private:
    void Apply();

    std::unique_ptr<TimerBackend> backend_;
    int interval_;
    bool enabled_ = false;
};

} // namespace platform
