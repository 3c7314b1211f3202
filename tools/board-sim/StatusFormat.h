#pragma once

#include "tools/board-sim/Simulator.h"

#include <string>
#include <string_view>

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

// The lab's record: a row for each mark (M in the window) and for the
// run's end, with the time, both poses and the gaps grown since the mark
// before (truth less belief, as every gap the board shows). As a JSON line
// of its own in the status stream, {"record":"mark",...}, SI units (m, rad);
// and as a CSV row for a student's file, with the units in the column names
// and headings in degrees; the fields of what is not known (no mark before,
// no published tick) empty.
std::string RecordJsonLine(std::string_view event, const Snapshot& snapshot);
std::string RecordCsvHeader();  // the column names, with the line end
std::string RecordCsvRow(std::string_view event, const Snapshot& snapshot);  // with the line end

} // namespace boardsim
