#pragma once

#include "tools/board-sim/BoardState.h"

namespace boardsim {

struct Geometry {
    double wheelDiameter = 0.1;   // m
    double wheelDistance = 0.34;  // m, between the two wheels
    int stepsPerRevolution = 200;  // full steps
};

// Seconds per unit of the step period on the wire.
inline constexpr double kPeriodUnit = 8e-6;

struct ChassisSpeed {
    double forward = 0.0;  // m/s
    double angular = 0.0;  // rad/s, positive from x towards y
};

// Full steps per second the board drives the motor at, in the sense of its
// own period (see WheelSpeed).
double StepRate(const MotorState& motor, bool running);

// Rim speed (m/s) the motor really drives, in the sense of its own period:
// one step (a half step in half-step mode) every |period| x 8 us. Zero when
// the board is halted, the motor freewheels or is held by the watchdog, or
// its period is 0.
double WheelSpeed(const MotorState& motor, bool running, const Geometry& geometry);

// The chassis motion the two wheels produce. The first motor is the wheel on
// the left of the direction of travel; the second is mounted mirrored, so its
// period is negated before it counts as forward.
ChassisSpeed GetChassisSpeed(const BoardState& state, const Geometry& geometry);

// Moves a pose for dt seconds at constant speeds, exactly along the arc.
Pose Integrate(const Pose& pose, const ChassisSpeed& speed, double dt);

struct Point {
    double x = 0.0;
    double y = 0.0;
};

// Where the wheel of a motor (0 or 1) touches the ground. The wheels sit on
// the axle through the centre, square to the heading, half the wheel
// distance out; the first motor's wheel is the one that GetChassisSpeed counts
// as left, so a drawing made from these turns the way the chassis does.
Point WheelPosition(const Pose& pose, const Geometry& geometry, int motor);


} // namespace boardsim
