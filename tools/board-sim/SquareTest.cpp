#include "tools/board-sim/SquareTest.h"

#include "motor/Odometry.h"
#include "motor/StepperMotor.h"
#include "tools/board-sim/Board.h"

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

namespace boardsim {

namespace {

// The clock in microseconds, so that the console's ticks, its refreshes and
// the sliders' moves fall where they are meant to, without rounding.
using Micros = std::int64_t;
constexpr Micros kTick = motor::OdometryInterval * 1000;
constexpr Micros kRefresh = 20000;  // the console sends both periods every 20 ms
constexpr Micros kRest = 1000000;   // a slider at rest before the next is moved

// The period frame the console sends a motor for a rim speed, rounded as its
// motors round it; the second motor is mounted mirrored.
std::int16_t Period(double speed, const ConsoleGeometry& console, bool mirrored)
{
    if (speed == 0.0)
        return 0;
    const double rate = speed / (console.wheelDiameter * std::numbers::pi) * 200.0;
    const std::int16_t period = motor::TStepperMotor::LimitPeriod(1.0 / kPeriodUnit / rate);
    return mirrored ? motor::TStepperMotor::LimitPeriod(-static_cast<double>(period)) : period;
}

void Append(std::vector<std::uint8_t>& bytes, std::uint8_t command, std::int16_t period)
{
    const auto word = static_cast<std::uint16_t>(period);
    bytes.insert(bytes.end(), {command, static_cast<std::uint8_t>(word & 0xFF), static_cast<std::uint8_t>(word >> 8)});
}

class SquareDrive {
public:
    SquareDrive(const SquareTestSetup& setup, std::uint32_t seed)
        : setup_(setup), board_(setup.robot, 0.0, WithSeed(setup.flaws, seed), setup.console)
    {
        std::seed_seq seeds{seed, 0x5155u};  // apart from the slip's generators
        hand_.seed(seeds);
    }

    // Holds a slider at speed (forward or angular) until the console's
    // readout has come as near the target as its steps let it, then puts it
    // back to rest and waits a little.
    void Move(double forward, double angular, double target)
    {
        // Moved at some moment within a console step; let go at some moment
        // within the step at which the readout reaches the target.
        const Micros start = (now_ / kTick + 1) * kTick + Within();
        RunTo(start);
        Set(forward, angular);
        const double perTick = std::abs(forward != 0.0 ? forward : angular) * kTick / 1e6;
        const auto ticks = static_cast<Micros>(std::llround(target / perTick));
        // The first step to see the new speed is the next tick after start.
        const Micros last = (start / kTick + ticks) * kTick;
        RunTo(last + Within());
        Set(0.0, 0.0);
        RunTo(now_ + kRest);
    }

    SquareGap Gap() const
    {
        const Pose& truth = board_.State().pose;
        return {truth.x - x_, truth.y - y_, std::remainder(truth.heading - heading_, 2 * std::numbers::pi)};
    }

private:
    static Flaws WithSeed(Flaws flaws, std::uint32_t seed)
    {
        flaws.seed = seed;
        return flaws;
    }

    Micros Within() { return static_cast<Micros>(hand_() % static_cast<std::uint64_t>(kTick)); }

    void Set(double forward, double angular)
    {
        forward_ = forward;
        angular_ = angular;
        const double half = angular * setup_.console.wheelDistance / 2.0;
        periods_ = {Period(forward - half, setup_.console, false), Period(forward + half, setup_.console, true)};
        Send();
    }

    void Send()
    {
        std::vector<std::uint8_t> bytes;
        Append(bytes, 0x01, periods_[0]);
        Append(bytes, 0x06, periods_[1]);
        board_.Receive(bytes, now_ / 1e6);
        nextRefresh_ = now_ + kRefresh;
    }

    // The console's steps and refreshes up to time t, in their order.
    void RunTo(Micros t)
    {
        for (;;) {
            const Micros nextTick = (now_ / kTick + 1) * kTick;
            const Micros next = std::min(nextTick, nextRefresh_);
            if (next > t)
                break;
            now_ = next;
            if (next == nextTick)
                motor::OdometryStep(x_, y_, heading_, forward_, angular_, kTick / 1e6);
            if (next == nextRefresh_)
                Send();
        }
        now_ = t;
        board_.AdvanceTo(now_ / 1e6);
    }

    const SquareTestSetup setup_;
    Board board_;
    std::mt19937_64 hand_;
    Micros now_ = 0;
    Micros nextRefresh_ = kRefresh;
    double forward_ = 0.0;
    double angular_ = 0.0;
    std::array<std::int16_t, 2> periods_{0, 0};
    // The console's belief.
    double x_ = 0.0;
    double y_ = 0.0;
    double heading_ = 0.0;
};

} // namespace

SquareGap DriveSquare(const SquareTestSetup& setup, bool clockwise, std::uint32_t seed)
{
    SquareDrive drive(setup, seed);
    const double turn = clockwise ? setup.speed : -setup.speed;
    for (int side = 0; side < 4; ++side) {
        drive.Move(setup.speed, 0.0, setup.side);
        drive.Move(0.0, turn, std::numbers::pi / 2);
    }
    return drive.Gap();
}

} // namespace boardsim
