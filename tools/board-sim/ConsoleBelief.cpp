#include "tools/board-sim/ConsoleBelief.h"

#include "motor/Odometry.h"
#include "platform/settings/ConfigFolder.h"
#include "platform/settings/Registry.h"
#include "tools/board-sim/Kinematics.h"

#include <cmath>
#include <filesystem>
#include <numbers>

namespace boardsim {

namespace {

constexpr double kStep = motor::OdometryInterval / 1000.0;

// The console's rim speed for a motor: its readout computed from the
// period, whatever the board does with it.
double ConsoleWheelSpeed(const MotorState& motor, const ConsoleGeometry& geometry)
{
    MotorState driven = motor;
    driven.freewheel = false;
    driven.heldByWatchdog = false;
    return WheelSpeed(driven, true, Geometry{geometry.wheelDiameter, geometry.wheelDistance, 200});
}

} // namespace

std::string ConsoleSettingsFile()
{
    const std::string folder = platform::UserConfigFolder();
    return folder.empty() ? std::string() : folder + "/Kelmaris.reg";
}

ConsoleGeometry ReadConsoleGeometry(const std::string& settingsFile)
{
    ConsoleGeometry geometry;
    std::error_code error;
    if (settingsFile.empty() || !std::filesystem::is_regular_file(settingsFile, error))
        return geometry;
    try {
        platform::TRegistry registry(settingsFile);
        if (!registry.OpenKey("\\Software\\Vandermolt\\Kelmaris", false))
            return geometry;
        const auto read = [&](const char* name, double& value) {
            try {
                const double stored = registry.ReadFloat(name);
                if (std::isfinite(stored) && stored > 0.0)
                    value = stored;
            } catch (const platform::ERegistryException&) {
                // Missing or of the wrong kind: the console uses its default then too.
            }
        };
        read("WheelsDiameter", geometry.wheelDiameter);
        read("WheelsDistance", geometry.wheelDistance);
    } catch (const std::exception&) {
        // A file the console could not use either: its defaults.
    }
    return geometry;
}

ConsoleBelief::ConsoleBelief(const ConsoleGeometry& geometry) : geometry_(geometry)
{
}

void ConsoleBelief::AdvanceTo(double t, const BoardState& state)
{
    // Counted, not summed: 0.1 s added up drifts off the console's ticks;
    // and a step falls due at its time even where the clock's seconds come
    // out a hair short of it (9.1 is below 91 x 0.1 in binary): a step run
    // late would already see the frames that came at its time.
    while ((steps_ + 1) * kStep <= t + 1e-6) {
        // The console's chassis speeds from its wheels' readouts: the
        // second motor is mounted mirrored.
        const double first = ConsoleWheelSpeed(state.motors[0], geometry_);
        const double second = -ConsoleWheelSpeed(state.motors[1], geometry_);
        const double angular = (second - first) / geometry_.wheelDistance;
        const double turn = std::isfinite(angular) ? angular : 0.0;
        motor::OdometryStep(pose_.x, pose_.y, pose_.heading, (first + second) / 2, turn, kStep);
        turned_ += turn * kStep;
        ++steps_;
    }
}

Gap GapBetween(const Pose& truth, const Pose& belief)
{
    return {std::hypot(truth.x - belief.x, truth.y - belief.y), std::remainder(truth.heading - belief.heading, 2 * std::numbers::pi)};
}

GapSinceMark SinceMark(const MarkedPoses& mark, const MarkedPoses& now)
{
    // Each pose relative to its own start: the console's belief and the
    // truth each moved so far from where they stood at the mark.
    const auto relative = [](const Pose& from, const Pose& to) {
        const double dx = to.x - from.x;
        const double dy = to.y - from.y;
        return Pose{dx * std::cos(from.heading) + dy * std::sin(from.heading),
                    -dx * std::sin(from.heading) + dy * std::cos(from.heading), to.heading - from.heading};
    };
    const Pose truth = relative(mark.truth, now.truth);
    const Pose belief = relative(mark.belief, now.belief);
    return {truth.x - belief.x,
            truth.y - belief.y,
            std::remainder(truth.heading - belief.heading, 2 * std::numbers::pi),
            now.beliefTurned - mark.beliefTurned,
            now.travelled - mark.travelled,
            now.time - mark.time};
}

} // namespace boardsim
