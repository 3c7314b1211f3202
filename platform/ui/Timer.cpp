/*
 * Turns an interval and an enabled flag into Start or Stop calls on a backend timer, whose ticks
 * raise OnTimer.
 */
#include "platform/ui/Timer.h"

namespace platform {

TTimer::TTimer(UiLoop& loop, int intervalMs, TNotifyEvent onTimer)
    : OnTimer(std::move(onTimer)), interval_(intervalMs)
{
    backend_ = loop.CreateTimer([this] { Raise(OnTimer, this); });
}

TTimer::~TTimer()
{
    backend_->Stop();
}

void TTimer::SetInterval(int ms)
{
    interval_ = ms;
    Apply();
}

void TTimer::SetEnabled(bool on)
{
    enabled_ = on;
    Apply();
}

void TTimer::Apply()
{
    // An enabled timer with a zero or negative interval stays stopped.
    if (enabled_ && interval_ > 0)
        backend_->Start(interval_);
    else
        backend_->Stop();
}

} // namespace platform
