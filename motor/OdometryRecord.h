#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace motor {

// What the console's dead reckoning did, one row at a time: the log the
// console publishes while it drives (its "--odometry-log"), which the
// simulated board follows to show the console's own belief and which is a
// student's record of a drive on a real robot. Plain text, one row a line,
// comma-separated, the decimal point always a point whatever the user's
// locale (a spreadsheet or a script reads it alike everywhere):
//
//   # Kelmaris odometry: ...             comment lines begin with '#'
//   tick,time_s,event,x_m,y_m,heading_deg,forward_m_s,angular_deg_s
//   0,0,start,0,0,0,0,0
//   1,0.1001,step,0.0192,0,0,0.192,0
//
// tick: the odometry steps reckoned since the console started; time_s: the
// console's clock, seconds since the log began; event: start (the first
// row), step (a 100 ms step just reckoned: the pose after it, the speeds it
// was reckoned with) or reset (the console's "Reset": the pose zeroed, the
// speeds put to rest); the pose as the console holds and shows it (the
// heading in degrees, kept within one turn with its sign); the commanded
// chassis speeds.
enum class OdometryEvent { Start, Step, Reset };

struct OdometryRecord {
    long long Tick = 0;
    double Time = 0.0;  // s
    OdometryEvent Event = OdometryEvent::Step;
    double X = 0.0;             // m
    double Y = 0.0;             // m
    double Heading = 0.0;       // rad
    double ForwardSpeed = 0.0;  // m/s
    double AngularSpeed = 0.0;  // rad/s
};

// The comment and the column names that open a log, each line ended.
std::string OdometryLogHeader();
// One row, ended by a line end.
std::string FormatOdometryRecord(const OdometryRecord& Record);
// A row of the log (with or without its line end); nothing for a comment,
// the column names or a line that is not a whole row.
std::optional<OdometryRecord> ParseOdometryRecord(std::string_view Line);

} // namespace motor
