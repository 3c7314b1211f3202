#include "tools/board-sim/Robot.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

namespace boardsim {

namespace {

// Slip is drawn anew after every centimetre a wheel rolls.
constexpr double kSlipSegment = 0.01;
// Steps of one electrical cycle of a two-phase stepper: a rotor that slips
// falls in again a whole cycle on.
constexpr double kStepsPerCycle = 4.0;

} // namespace

bool PresetFlaws(const std::string& name, const Geometry& geometry, Flaws& flaws, Geometry& trueGeometry)
{
    if (name != "classroom")
        return false;
    // Wheels a little large and 0.1 % apart, a track 3 % wider than the
    // console's 0.34 m (where the tyres touch is hard to measure), a little
    // slip, and a start-stop rate below
    // the chassis's top speed (191 full steps/s at 0.3 m/s), so that a
    // slider slammed to its end stalls the robot while one moved smoothly
    // does not; the motor sliders' top speed (600 full steps/s) lies above
    // the pull-out rate.
    flaws.wheelDiameters = {geometry.wheelDiameter * 1.006, geometry.wheelDiameter * 1.005};
    flaws.slipPercent = 0.2;
    flaws.startStopRate = 150;
    flaws.pullOutRate = 400;
    trueGeometry = geometry;
    trueGeometry.wheelDistance = geometry.wheelDistance * 1.03;
    return true;
}

Robot::Robot(const Geometry& geometry, const Flaws& flaws) : geometry_(geometry), flaws_(flaws)
{
    for (std::size_t i = 0; i < wheels_.size(); ++i)
        wheels_[i].random.seed(flaws.seed * 2u + static_cast<std::uint32_t>(i));
}

void Robot::FollowCommand(int index, double commanded)
{
    MotorTruth& motor = motors_[static_cast<std::size_t>(index)];
    const double startStop = flaws_.startStopRate;
    if (startStop <= 0.0) {
        motor.rate = commanded;
    } else if (motor.stalled) {
        // It starts again only as from rest, within the start-stop rate.
        if (std::abs(commanded) <= startStop) {
            motor.stalled = false;
            motor.rate = commanded;
        }
    } else if (std::abs(commanded - motor.rate) <= startStop) {
        motor.rate = commanded;
    } else if (std::abs(commanded) > startStop) {
        motor.stalled = true;
        motor.rate = 0.0;
        overshoot_[static_cast<std::size_t>(index)] = 0.0;
    } else {
        // Carried on in the old sense, then in step at the new rate.
        const double excess = std::abs(commanded - motor.rate) - startStop;
        overshoot_[static_cast<std::size_t>(index)] =
            kStepsPerCycle * std::max(1.0, std::ceil(excess / startStop)) * (motor.rate < 0 ? -1.0 : 1.0);
        motor.rate = commanded;
    }
    if (!motor.stalled && flaws_.pullOutRate > 0.0 && std::abs(motor.rate) > flaws_.pullOutRate) {
        motor.stalled = true;
        motor.rate = 0.0;
    }
}

double Robot::GroundSpeed(int index, double dt)
{
    const auto i = static_cast<std::size_t>(index);
    MotorTruth& motor = motors_[i];
    // What the rotor makes in this step: the overshoot first, at the rate it had.
    double steps = motor.stalled ? 0.0 : motor.rate * dt;
    if (overshoot_[i] != 0.0) {
        steps = overshoot_[i];
        overshoot_[i] = 0.0;
    }
    motor.lostSteps += std::abs(commanded_[i] * dt - steps);

    const double diameter = flaws_.wheelDiameters[i] > 0.0 ? flaws_.wheelDiameters[i] : geometry_.wheelDiameter;
    double rolled = steps / geometry_.stepsPerRevolution * std::numbers::pi * diameter;
    Wheel& wheel = wheels_[i];
    if (flaws_.slipPercent > 0.0) {
        // Variance per metre rolled: (slip/100)^2; per segment in proportion.
        // The step is cut at the segments' ends, so the slip depends on the
        // distance rolled only, not on how the time was cut into steps.
        std::normal_distribution<double> noise(0.0, flaws_.slipPercent / 100.0 / std::sqrt(kSlipSegment));
        double left = std::abs(rolled);
        double ground = 0.0;
        while (left > 0.0) {
            if (wheel.rolled >= wheel.nextSegment) {
                // A wheel without grip leaves the robot where it is; no
                // slip turns it into one that pushes the other way.
                wheel.slip = std::max(0.0, 1.0 + noise(wheel.random));
                wheel.nextSegment += kSlipSegment;
            }
            const double take = std::min(left, wheel.nextSegment - wheel.rolled);
            ground += take * wheel.slip;
            wheel.rolled += take;
            left -= take;
        }
        rolled = rolled < 0.0 ? -ground : ground;
    } else {
        wheel.rolled += std::abs(rolled);
    }
    return rolled / dt;
}

void Robot::Advance(BoardState& state, double dt)
{
    if (dt <= 0.0)
        return;
    if (!flaws_.Any()) {
        // The perfect robot: exactly what the board drives, along the arc.
        const ChassisSpeed speed = GetChassisSpeed(state, geometry_);
        travelled_ += (std::abs(speed.forward - speed.angular * geometry_.wheelDistance / 2) +
                       std::abs(speed.forward + speed.angular * geometry_.wheelDistance / 2)) /
                      2 * dt;
        state.pose = Integrate(state.pose, speed, dt);
        return;
    }
    for (int i = 0; i < 2; ++i) {
        const double commanded = StepRate(state.motors[static_cast<std::size_t>(i)], state.running);
        if (commanded != commanded_[static_cast<std::size_t>(i)] || motors_[static_cast<std::size_t>(i)].stalled)
            FollowCommand(i, commanded);
        commanded_[static_cast<std::size_t>(i)] = commanded;
    }
    const double left = GroundSpeed(0, dt);
    // The second motor is mounted mirrored.
    const double right = -GroundSpeed(1, dt);
    travelled_ += (std::abs(left) + std::abs(right)) / 2 * dt;
    state.pose = Integrate(state.pose, {(left + right) / 2.0, (right - left) / geometry_.wheelDistance}, dt);
}

} // namespace boardsim
