#include "tools/board-sim/Kinematics.h"

#include <cmath>
#include <numbers>

namespace boardsim {

double StepRate(const MotorState& motor, bool running)
{
    // A freewheeling motor is not driven; its wheel only rolls along, and
    // this model lets it contribute nothing of its own.
    if (!running || motor.freewheel || motor.heldByWatchdog || motor.period == 0)
        return 0.0;
    return 1.0 / (kPeriodUnit * motor.period) / (motor.halfStep ? 2.0 : 1.0);
}

double WheelSpeed(const MotorState& motor, bool running, const Geometry& geometry)
{
    return StepRate(motor, running) / geometry.stepsPerRevolution * std::numbers::pi * geometry.wheelDiameter;
}

ChassisSpeed GetChassisSpeed(const BoardState& state, const Geometry& geometry)
{
    const double left = WheelSpeed(state.motors[0], state.running, geometry);
    const double right = -WheelSpeed(state.motors[1], state.running, geometry);
    return {(left + right) / 2.0, (right - left) / geometry.wheelDistance};
}

Pose Integrate(const Pose& pose, const ChassisSpeed& speed, double dt)
{
    const double turn = speed.angular * dt;
    const double half = turn / 2.0;
    // Chord of the arc: the distance travelled times sin(half)/half, taken
    // along the mean heading. The series avoids 0/0 when driving straight.
    const double chord = std::abs(half) < 1e-6 ? 1.0 - half * half / 6.0 : std::sin(half) / half;
    const double distance = speed.forward * dt * chord;
    Pose next;
    next.x = pose.x + distance * std::cos(pose.heading + half);
    next.y = pose.y + distance * std::sin(pose.heading + half);
    next.heading = std::fmod(pose.heading + turn, 2.0 * std::numbers::pi);
    return next;
}

Point WheelPosition(const Pose& pose, const Geometry& geometry, int motor)
{
    // A turn to positive angles (from x towards y) moves the point at
    // +half (-sin, cos) back relative to the centre: there sits the wheel
    // that must be slower for that turn, the left one.
    const double half = geometry.wheelDistance / 2.0 * (motor == 0 ? 1.0 : -1.0);
    return {pose.x - half * std::sin(pose.heading), pose.y + half * std::cos(pose.heading)};
}

} // namespace boardsim
