#pragma once

#include <chrono>
#include <cstddef>

namespace boardsim {

// Reads a pseudo-terminal no faster than a serial line of the announced rate
// carries bytes (ten bits a byte: start, eight data, stop). A pseudo-terminal
// takes whatever a console writes at once; paced, a console that sends more
// than its line carries sees its backlog grow as it would on a real line.
class LinePace {
public:
    using Clock = std::chrono::steady_clock;

    explicit LinePace(int bitsPerSecond, Clock::time_point now);

    void SetRate(int bitsPerSecond);
    // Bytes that may be read now. A line that had nothing to carry does
    // not save up for a burst: what accrues is capped at a few bytes.
    std::size_t Allowance(Clock::time_point now);
    void Consume(std::size_t bytes);

private:
    double bytesPerSecond_;
    double credit_ = 0;
    Clock::time_point last_;
};

} // namespace boardsim
