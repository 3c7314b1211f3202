#pragma once

#include "tools/board-sim/ConsoleBelief.h"
#include "tools/board-sim/Kinematics.h"
#include "tools/board-sim/Robot.h"

#include <cstdint>

namespace boardsim {

// The square test of the exercise (UMBmark) driven as a student drives it
// with the console's chassis sliders, on a virtual clock: each side with the
// forward slider, each quarter turn with the angular one, the slider back to
// rest after each. The console's belief is reckoned as the console reckons
// it (its odometry step every 100 ms, from the speeds its sliders give), the
// truth by the simulated board from the periods it is sent every 20 ms.
struct SquareTestSetup {
    Geometry robot;           // the robot as it really is (with flaws below)
    Flaws flaws;              // its seed is replaced by each run's
    ConsoleGeometry console;  // what the console reckons with
    double side = 1.0;        // m
    double speed = 0.192;     // m/s along the sides, rad/s in the turns (the sliders at 60)
};

// Where the robot really ended against where the console believes it ended,
// truth less belief, in the start's frame (both start at the origin facing
// along x): along and across (m), heading (rad, within a half turn).
struct SquareGap {
    double along = 0.0;
    double across = 0.0;
    double heading = 0.0;
};

// One square, clockwise (turning to positive headings: right on the screen,
// whose y runs downwards) or not. The seed gives the slip and the moments
// the sliders are moved within the console's 100 ms step (a student's hand
// does not keep to its ticks): the same seed, the same square.
SquareGap DriveSquare(const SquareTestSetup& setup, bool clockwise, std::uint32_t seed);

} // namespace boardsim
