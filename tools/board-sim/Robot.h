#pragma once

#include "tools/board-sim/BoardState.h"
#include "tools/board-sim/Kinematics.h"

#include <array>
#include <cstdint>
#include <random>
#include <string>

namespace boardsim {

// What makes the simulated robot differ from the console's model of it.
// Each is off by default, and with all of them off the robot moves exactly
// as the kinematics say.
struct Flaws {
    // Each wheel's true diameter (m), motor 1's wheel first; 0: the
    // geometry's diameter.
    std::array<double, 2> wheelDiameters{0.0, 0.0};
    // Wheel slip as noise: the standard deviation (in % of the distance) of
    // a wheel's ground travel after a metre rolled. Its variance grows with
    // the distance, as in odometry error models of the kind of Chong and
    // Kleeman (1997). Each wheel's ground travel per rolled distance is drawn
    // anew for every stretch of a fixed length it rolls (see SlipStretch),
    // the draws taken in turn from a generator of its own seeded with seed,
    // so a drive repeats whatever the timing. A draw lies evenly within a
    // band symmetric about no slip and never below no grip: slip of any size
    // carries the robot on as far as it rolls on average.
    double slipPercent = 0.0;
    std::uint32_t seed = 1;
    // Lost steps, in full steps per second; 0: the motor never loses one.
    // A commanded step rate that jumps by more than the start-stop (pull-in)
    // rate cannot be followed: to a rate beyond it, the motor stalls (stands
    // while the steps go on) until the rate comes back within it; to a rate
    // within it (a stop, a reversal at speed), the rotor's momentum carries
    // it on for 4 full steps (one electrical cycle) per start-stop rate of
    // the excess before it falls in again. Above the pull-out rate the motor
    // stalls likewise.
    double startStopRate = 0.0;
    double pullOutRate = 0.0;

    bool Any() const
    {
        return wheelDiameters[0] > 0.0 || wheelDiameters[1] > 0.0 || slipPercent > 0.0 || startStopRate > 0.0 ||
               pullOutRate > 0.0;
    }
};

// The length a wheel rolls with one slip draw (m): a centimetre, or longer
// for a slip so large that a centimetre's draw would have to reach beyond
// no grip to scatter by slipPercent after a metre.
double SlipStretch(double slipPercent);

// The largest slip (%) the model represents. A draw spans at most from no
// grip to twice the travel, so a larger slip needs a longer stretch; past
// 100 / sqrt(3) % the stretch would be longer than the metre the slip is
// stated for, and a metre would scatter by that ceiling and no more,
// whatever the figure. Larger figures are refused, not quietly capped.
inline constexpr double kMaxSlipPercent = 57.7;

// The flaws of the named preset ("classroom"): modest ones a teacher can
// use at once. Returns false for an unknown name.
bool PresetFlaws(const std::string& name, const Geometry& geometry, Flaws& flaws, Geometry& trueGeometry);

// How a motor of the simulated robot is doing.
struct MotorTruth {
    double rate = 0.0;          // full steps/s the rotor really makes
    bool stalled = false;       // out of step: stands while the steps go on
    double lostSteps = 0.0;     // commanded full steps not made, in all
};

// The robot the board drives: its pose moves with what each motor really
// makes and each wheel really rolls.
class Robot {
public:
    Robot(const Geometry& geometry, const Flaws& flaws);

    // Moves state.pose on by dt seconds at what the board drives now.
    void Advance(BoardState& state, double dt);

    const MotorTruth& Motor(int index) const { return motors_.at(static_cast<std::size_t>(index)); }
    // Distance the wheels carried the robot over the ground (the mean of
    // both wheels'), m.
    double Travelled() const { return travelled_; }

private:
    struct Wheel {
        std::mt19937_64 random;
        double left = 0.0;   // m still to roll on this draw
        double slip = 1.0;   // ground travel per rolled distance
    };
    // A motor's rotor still running on in its old sense after a fall out of
    // step: these full steps, at this rate, before it follows the command.
    struct Overshoot {
        double steps = 0.0;
        double rate = 0.0;
    };

    void FollowCommand(int index, double commanded);
    // Full steps a second the rotor makes now.
    double RotorRate(int index) const;
    double RimSpeed(int index, double rate) const;
    void DrawSlip(Wheel& wheel);

    const Geometry geometry_;
    const Flaws flaws_;
    const double stretch_;
    std::array<MotorTruth, 2> motors_{};
    std::array<double, 2> commanded_{0.0, 0.0};
    std::array<Overshoot, 2> overshoot_{};
    std::array<Wheel, 2> wheels_;
    double travelled_ = 0.0;
};

} // namespace boardsim
