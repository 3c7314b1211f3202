#pragma once

#include "tools/board-sim/Simulator.h"

#include <string>

namespace boardsim {

// One compact ASCII line for a person watching, without a line end, e.g.
// "M1 1963 50/s ---  M2 -1963 50/s -H-  run 9600  x 0.12 y 0.00 h 0  err 0"
// (modes: F freewheel, H half step, O output lines, '-' when off; x and y in
// metres, heading in degrees; WDOG instead of run or STOP while the watchdog
// holds a motor). It fits an 80-column terminal in most states.
std::string StatusLine(const Snapshot& snapshot);

// The same as one JSON object on one line, without a line end, for tests and
// tools. Lengths in m, angles in rad, speeds in m/s and rad/s; belief is
// where the console believes the robot is, gap the distance and gapHeading
// the heading between that and the truth.
std::string JsonLine(const Snapshot& snapshot);

} // namespace boardsim
