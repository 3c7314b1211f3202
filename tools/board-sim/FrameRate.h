#pragma once

#include <chrono>
#include <deque>

namespace boardsim {

// Frames per second as the number of frames received within the last second
// before a given moment (a sliding window).
class FrameRate {
public:
    using Clock = std::chrono::steady_clock;

    void Record(Clock::time_point when);
    // Frames in (now - 1 s, now]; times are expected not to go backwards.
    int PerSecond(Clock::time_point now) const;

private:
    std::deque<Clock::time_point> times_;
};

} // namespace boardsim
