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

    const Pose& GetPose() const { return pose_; }
    const ConsoleGeometry& GetGeometry() const { return geometry_; }

private:
    const ConsoleGeometry geometry_;
    Pose pose_;
    long long steps_ = 0;
};

// How far the belief is from the truth: the distance between the two
// positions (m) and the heading the belief is off by (rad, within a half
// turn either way).
struct Gap {
    double distance = 0.0;
    double heading = 0.0;
};
Gap GapBetween(const Pose& truth, const Pose& belief);

} // namespace boardsim
