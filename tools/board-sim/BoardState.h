#pragma once

#include "tools/board-sim/FrameDecoder.h"

#include <array>
#include <cstdint>
#include <optional>

namespace boardsim {

struct MotorState {
    std::int16_t period = 0;  // as received: 8 us units, sign = direction, 0 = standstill
    bool freewheel = false;
    bool halfStep = false;
    bool outputLines = false;
    std::uint64_t periodFrames = 0;  // step-period frames received
    // Stopped by the watchdog: the motor stands, whatever its period, until
    // a period of 0 for it says that standstill is what its console wants.
    bool heldByWatchdog = false;
};

// Where the simulated chassis really is. Heading 0 points along +x, positive
// turns from x towards y, kept within one turn the way the console keeps its
// own (truncating remainder, sign kept) so the two read alike side by side.
struct Pose {
    double x = 0.0;
    double y = 0.0;
    double heading = 0.0;
    bool operator==(const Pose&) const = default;
};

// What the board holds. Nobody defines a power-up state; this one lets a
// console that just starts sending periods see the robot move: running, all
// modes off, standing still, at the 9600 bit/s the console opens with.
struct BoardState {
    std::array<MotorState, 2> motors{};
    bool running = true;
    int lineRate = 9600;
    std::uint64_t frames = 0;              // valid frames of any kind
    std::uint64_t errors = 0;              // bytes skipped by the decoder
    std::uint64_t refusedLineRates = 0;    // line-rate frames naming a rate the board does not take
    std::optional<int> lastRefusedLineRate;  // the low 16 bits last announced so
    std::uint64_t watchdogTrips = 0;
    Pose pose;

    // Whether the watchdog holds a motor.
    bool HeldByWatchdog() const { return motors[0].heldByWatchdog || motors[1].heldByWatchdog; }
};

// Applies one frame. Returns the new line rate when the frame switched it, so
// the caller can move its own end of the line along.
std::optional<int> ApplyFrame(BoardState& state, const Frame& frame);

// No whole frame has come for the watchdog's time: the console is gone or
// the line has stalled. Each motor still commanded to turn stops and stays
// stopped (see MotorState); one at period 0 is left alone, and a trip that
// stops nothing is not counted.
void TripWatchdog(BoardState& state);

} // namespace boardsim
