#include "tools/board-sim/LinePace.h"

#include <algorithm>

namespace boardsim {

namespace {

constexpr double kBitsPerByte = 10;
// What may accrue while nothing waits: a frame at the slowest rates, 20 ms
// of the line at the faster ones.
constexpr double kCapSeconds = 0.02;
constexpr double kCapMinimumBytes = 3;

} // namespace

LinePace::LinePace(int bitsPerSecond, Clock::time_point now) : last_(now)
{
    SetRate(bitsPerSecond);
}

void LinePace::SetRate(int bitsPerSecond)
{
    bytesPerSecond_ = std::max(bitsPerSecond, 1) / kBitsPerByte;
}

std::size_t LinePace::Allowance(Clock::time_point now)
{
    const double elapsed = std::chrono::duration<double>(now - last_).count();
    last_ = now;
    const double cap = std::max(bytesPerSecond_ * kCapSeconds, kCapMinimumBytes);
    credit_ = std::min(credit_ + std::max(elapsed, 0.0) * bytesPerSecond_, cap);
    return static_cast<std::size_t>(credit_);
}

void LinePace::Consume(std::size_t bytes)
{
    credit_ = std::max(credit_ - static_cast<double>(bytes), 0.0);
}

} // namespace boardsim
