#include "tools/board-sim/FrameRate.h"

#include <algorithm>

namespace boardsim {

namespace {
constexpr auto kWindow = std::chrono::seconds(1);
}

void FrameRate::Record(Clock::time_point when)
{
    // Only the last second is ever asked for; older entries would just pile up.
    while (!times_.empty() && times_.front() <= when - kWindow)
        times_.pop_front();
    times_.push_back(when);
}

int FrameRate::PerSecond(Clock::time_point now) const
{
    const auto from = std::upper_bound(times_.begin(), times_.end(), now - kWindow);
    const auto to = std::upper_bound(from, times_.end(), now);
    return static_cast<int>(to - from);
}

} // namespace boardsim
