#include "tools/board-sim/Robot.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

namespace boardsim {

namespace {

// Slip is drawn anew at least every centimetre a wheel rolls.
constexpr double kSlipStretch = 0.01;
// Steps of one electrical cycle of a two-phase stepper: a rotor that slips
// falls in again a whole cycle on.
constexpr double kStepsPerCycle = 4.0;
// What is left of a stretch or an overshoot once rounding is all there is to it.
constexpr double kSlipEnd = 1e-12;   // m
constexpr double kStepsEnd = 1e-9;   // full steps

} // namespace

double SlipStretch(double slipPercent)
{
    // A draw spread evenly over 1 +- a has the standard deviation a / sqrt(3);
    // after a metre in stretches of L the travel scatters by that times
    // sqrt(L), which is to be the slip s: a = sqrt(3 / L) s. It stays within
    // no grip (a <= 1) for L >= 3 s^2.
    const double s = slipPercent / 100.0;
    return std::max(kSlipStretch, 3.0 * s * s);
}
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

Robot::Robot(const Geometry& geometry, const Flaws& flaws)
    : geometry_(geometry), flaws_(flaws), stretch_(SlipStretch(flaws.slipPercent))
{
    for (std::size_t i = 0; i < wheels_.size(); ++i) {
        std::seed_seq seeds{flaws.seed, static_cast<std::uint32_t>(i)};
        wheels_[i].random.seed(seeds);
        if (flaws.slipPercent > 0.0)
            DrawSlip(wheels_[i]);
    }
}

void Robot::DrawSlip(Wheel& wheel)
{
    // One number of the generator per stretch, turned into a draw by
    // arithmetic alone: no distribution object that keeps numbers back
    // between calls, so the draws follow the distance rolled and nothing else.
    // The midpoints of 2^53 equal cells: exactly symmetric about one half.
    const double u = (static_cast<double>(wheel.random() >> 11) + 0.5) * 0x1.0p-53;
    const double spread = std::sqrt(3.0 / stretch_) * flaws_.slipPercent / 100.0;
    wheel.slip = 1.0 + spread * (2.0 * u - 1.0);
    wheel.left += stretch_;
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
        overshoot_[static_cast<std::size_t>(index)] = {};
    } else {
        // Carried on in the old sense at the old rate, then in step at the new one.
        const double excess = std::abs(commanded - motor.rate) - startStop;
        overshoot_[static_cast<std::size_t>(index)] = {
            kStepsPerCycle * std::max(1.0, std::ceil(excess / startStop)) * (motor.rate < 0 ? -1.0 : 1.0),
            motor.rate};
        motor.rate = commanded;
    }
    if (!motor.stalled && flaws_.pullOutRate > 0.0 && std::abs(motor.rate) > flaws_.pullOutRate) {
        motor.stalled = true;
        motor.rate = 0.0;
    }
}

double Robot::RotorRate(int index) const
{
    const auto i = static_cast<std::size_t>(index);
    if (overshoot_[i].steps != 0.0)
        return overshoot_[i].rate;
    return motors_[i].stalled ? 0.0 : motors_[i].rate;
}

double Robot::RimSpeed(int index, double rate) const
{
    const auto i = static_cast<std::size_t>(index);
    const double diameter = flaws_.wheelDiameters[i] > 0.0 ? flaws_.wheelDiameters[i] : geometry_.wheelDiameter;
    return rate / geometry_.stepsPerRevolution * std::numbers::pi * diameter;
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
    // The step is cut where a wheel's slip is drawn anew and where a rotor
    // falls in again, and the pose moves along each piece's arc: so it
    // depends on the distances rolled alone, not on how the board's time
    // was cut into steps.
    const bool slipping = flaws_.slipPercent > 0.0;
    for (double remaining = dt; remaining > 0.0;) {
        double piece = remaining;
        std::array<double, 2> rates{};
        std::array<double, 2> rims{};
        for (std::size_t i = 0; i < 2; ++i) {
            rates[i] = RotorRate(static_cast<int>(i));
            rims[i] = RimSpeed(static_cast<int>(i), rates[i]);
            if (overshoot_[i].steps != 0.0)
                piece = std::min(piece, std::abs(overshoot_[i].steps / overshoot_[i].rate));
            if (slipping && rims[i] != 0.0)
                piece = std::min(piece, wheels_[i].left / std::abs(rims[i]));
        }
        std::array<double, 2> ground{};
        for (std::size_t i = 0; i < 2; ++i) {
            const double made = rates[i] * piece;
            motors_[i].lostSteps += std::abs(commanded_[i] * piece - made);
            if (overshoot_[i].steps != 0.0) {
                overshoot_[i].steps -= made;
                if (std::abs(overshoot_[i].steps) < kStepsEnd || overshoot_[i].steps * overshoot_[i].rate < 0.0)
                    overshoot_[i] = {};
            }
            ground[i] = rims[i] * piece;
            if (slipping) {
                // A wheel without grip leaves the robot where it is; none
                // carries it against its own turning.
                ground[i] *= wheels_[i].slip;
                wheels_[i].left -= std::abs(rims[i]) * piece;
                if (wheels_[i].left < kSlipEnd)
                    DrawSlip(wheels_[i]);
            }
        }
        // The second motor is mounted mirrored.
        const double left = ground[0];
        const double right = -ground[1];
        travelled_ += (std::abs(left) + std::abs(right)) / 2;
        state.pose = Integrate(state.pose, {(left + right) / 2.0 / piece, (right - left) / geometry_.wheelDistance / piece},
                               piece);
        remaining = piece < remaining ? remaining - piece : 0.0;
    }
}

} // namespace boardsim
