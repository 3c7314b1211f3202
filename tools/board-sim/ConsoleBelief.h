#pragma once

#include "tools/board-sim/BoardState.h"

#include <string>

namespace boardsim {

// The wheel geometry the console reckons with (m).
struct ConsoleGeometry {
    double wheelDiameter = 0.1;
    double wheelDistance = 0.34;
    bool operator==(const ConsoleGeometry&) const = default;
};

// What the console keeps in its settings file (Kelmaris.reg in the user's
// configuration folder, the folder the COM links live in); the console's
// own defaults where the file or a value is missing or unreadable. Reads
// only: the file is the console's.
ConsoleGeometry ReadConsoleGeometry(const std::string& settingsFile);
// The console's settings file in the user's configuration folder; empty when that is unknown.
std::string ConsoleSettingsFile();

// Where the console believes the robot is: its own dead reckoning, from the
// same frames the board receives, with the console's geometry and its step
// of 100 ms. The console integrates the speeds it commands whatever the
// board does, so a halted board, a freewheeling motor or one held by the
// watchdog changes nothing here; only the periods and the half-step mode
// (which the console switches together with its own divisor) count.
class ConsoleBelief {
public:
    explicit ConsoleBelief(const ConsoleGeometry& geometry);

    // Runs every odometry step due up to time t (s), with what state holds.
    void AdvanceTo(double t, const BoardState& state);

    // The console's Reset, told by hand (its frames only say "stand"): the
    // pose back to 0, the steps going on on the same grid.
    void Reset() { pose_ = {}; }

    const Pose& GetPose() const { return pose_; }
    const ConsoleGeometry& GetGeometry() const { return geometry_; }
    // How far the belief has turned in all, rad, each step's turn added up.
    double Turned() const { return turned_; }

private:
    const ConsoleGeometry geometry_;
    Pose pose_;
    double turned_ = 0.0;
    long long steps_ = 0;
};

// Every gap the board shows is the truth less the belief: where the robot
// really is, less where the console believes it is (what the console's
// belief lacks). GapBetween: the distance between the two positions (m)
// and the truth's heading less the belief's (rad, within a half turn either
// way).
struct Gap {
    double distance = 0.0;
    double heading = 0.0;
};
Gap GapBetween(const Pose& truth, const Pose& belief);

// Where the truth and the belief stood at a mark (the start of a test
// drive), and how far each had gone by then.
struct MarkedPoses {
    Pose truth;
    Pose belief;
    double time = 0.0;          // s, the board's clock
    double travelled = 0.0;     // m, the truth's wheels carried it over the ground in all (slip included)
    double beliefTurned = 0.0;  // rad, the belief's turning in all
};

// The gap grown since a mark, truth less belief, each measured from its own
// pose at the mark: along that pose's heading and across it (towards the
// side a positive turn goes: +y at heading 0), in metres, and the heading
// (rad, within a half turn either way); with how far the belief turned
// (rad) and the robot went over the ground (m, its wheels' slip included)
// since, and how long ago the mark was (s).
struct GapSinceMark {
    double along = 0.0;
    double across = 0.0;
    double heading = 0.0;
    double turned = 0.0;
    double rolled = 0.0;
    double seconds = 0.0;
    bool operator==(const GapSinceMark&) const = default;
};
GapSinceMark SinceMark(const MarkedPoses& mark, const MarkedPoses& now);

} // namespace boardsim
