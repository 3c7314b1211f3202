#include "platform/ui/Timer.h"

namespace platform {

TTimer::TTimer(UiLoop& loop, int intervalMs, TNotifyEvent onTimer)
    : OnTimer(std::move(onTimer)), interval_(intervalMs)
{
    backend_ = loop.createTimer([this] { Raise(OnTimer, this); });
}

TTimer::~TTimer()
{
    backend_->stop();
}

void TTimer::SetInterval(int ms)
{
    interval_ = ms;
    apply();
}

void TTimer::SetEnabled(bool on)
{
    enabled_ = on;
    apply();
}

void TTimer::apply()
{
    if (enabled_ && interval_ > 0)
        backend_->start(interval_);
    else
        backend_->stop();
}

} // namespace platform
