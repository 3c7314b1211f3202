#pragma once

#include "tools/board-sim/BoardState.h"
#include "tools/board-sim/ConsoleBelief.h"
#include "tools/board-sim/FrameDecoder.h"
#include "tools/board-sim/Kinematics.h"
#include "tools/board-sim/Robot.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace boardsim {

// The simulated board and the robot it drives, on a clock of its own:
// seconds since it started, given by the caller, so the same bytes at the
// same times always give the same robot (the simulator feeds it the real
// clock, tests a virtual one).
class Board {
public:
    // geometry and flaws: the robot as it really is; console: the geometry
    // the console reckons with. watchdogSeconds: how long the board may go
    // without a whole frame before it stops both motors; 0: never.
    Board(const Geometry& geometry, double watchdogSeconds, const Flaws& flaws = {},
          const ConsoleGeometry& console = {});

    struct Received {
        std::vector<Frame> frames;
        std::optional<int> lineRate;  // a rate the board has just switched to
    };
    // Bytes that arrived at time t (never earlier than the time before).
    // The robot first moves on to t at the settings it had.
    Received Receive(std::span<const std::uint8_t> bytes, double t);

    // Moves the robot on to time t; the watchdog trips on the way when its
    // time has come.
    void AdvanceTo(double t);

    // The line was broken: an unfinished frame will never be completed.
    void DropPartialFrame();

    const BoardState& State() const { return state_; }
    const Robot& GetRobot() const { return robot_; }
    const ConsoleBelief& Belief() const { return belief_; }
    void ResetBelief() { belief_.Reset(); }
    const Geometry& GetGeometry() const { return geometry_; }
    double WatchdogSeconds() const { return watchdogSeconds_; }

private:
    void MoveTo(double t);

    const Geometry geometry_;
    const double watchdogSeconds_;
    FrameDecoder decoder_;
    BoardState state_;
    Robot robot_;
    ConsoleBelief belief_;
    double now_ = 0.0;
    std::optional<double> lastFrame_;  // when the last whole frame arrived
    bool silent_ = false;              // tripped, and no frame since
};

} // namespace boardsim
