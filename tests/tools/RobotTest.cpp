#include "tools/board-sim/Board.h"
#include "tools/board-sim/Robot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

using boardsim::Board;
using boardsim::BoardState;
using boardsim::Flaws;
using boardsim::Geometry;
using boardsim::Pose;

namespace {

constexpr double kPi = std::numbers::pi;

// Both period frames of a refresh, for the first motor's period (the
// second, mirrored, gets its negation: straight ahead for positive ones).
std::vector<std::uint8_t> Periods(int first, int second)
{
    const auto a = static_cast<std::uint16_t>(first);
    const auto b = static_cast<std::uint16_t>(second);
    return {0x01, static_cast<std::uint8_t>(a & 0xFF), static_cast<std::uint8_t>(a >> 8),
            0x06, static_cast<std::uint8_t>(b & 0xFF), static_cast<std::uint8_t>(b >> 8)};
}

// The period (8 us units) for a step rate in full steps per second.
int PeriodFor(double rate)
{
    return static_cast<int>(std::lround(1.0 / 8e-6 / rate));
}

// A drive as a console makes it: a refresh every 20 ms, the board looked at
// every 10 ms between; each leg's periods for its seconds.
struct Leg {
    int first;
    int second;
    double seconds;
};

void Drive(Board& board, const std::vector<Leg>& legs, double& t)
{
    for (const Leg& leg : legs) {
        const double end = t + leg.seconds;
        for (; t < end - 1e-9; t += 0.02) {
            board.Receive(Periods(leg.first, leg.second), t);
            board.AdvanceTo(t + 0.01);
        }
    }
    board.AdvanceTo(t);
}

// A drive with speed changes, curves, a spin, half step and a halt.
const std::vector<Leg> kRecordedDrive = {
    {1963, -1963, 3.0}, {1500, -2500, 2.0}, {-2310, -2310, 1.5}, {-900, 1200, 2.0}, {0, 0, 0.5}, {3000, -700, 1.0},
};

} // namespace

// The perfect robot is the kinematics stepped as they always were: with no
// flaw asked for, nothing of the flaws' machinery may change a pose.
TEST(RobotTest, WithoutFlawsTheRobotMovesExactlyAsTheKinematicsSay)
{
    Board board(Geometry{}, 0.0);
    double t = 0.0;
    Drive(board, kRecordedDrive, t);

    // The same frames, applied and integrated by hand at the same times.
    BoardState state;
    double now = 0.0;
    double at = 0.0;
    const auto advance = [&](double to) {
        state.pose = boardsim::Integrate(state.pose, boardsim::GetChassisSpeed(state, Geometry{}), to - now);
        now = to;
    };
    for (const Leg& leg : kRecordedDrive) {
        const double end = at + leg.seconds;
        for (; at < end - 1e-9; at += 0.02) {
            advance(at);
            state.motors[0].period = static_cast<std::int16_t>(leg.first);
            state.motors[1].period = static_cast<std::int16_t>(leg.second);
            advance(at + 0.01);
        }
    }
    advance(at);
    EXPECT_EQ(board.State().pose, state.pose);
    EXPECT_GT(std::hypot(state.pose.x, state.pose.y), 0.2) << "the drive went somewhere";
    EXPECT_EQ(board.GetRobot().Motor(0).lostSteps, 0.0);
}

TEST(RobotTest, AWheelOnePercentLargerTurnsAStraightDriveAsTheGeometryPredicts)
{
    for (int larger : {0, 1}) {
        SCOPED_TRACE(larger);
        Flaws flaws;
        flaws.wheelDiameters[static_cast<std::size_t>(larger)] = 0.101;
        Board board(Geometry{}, 0.0, flaws);
        double t = 0.0;
        Drive(board, {{1963, -1963, 10.0}}, t);

        // The larger wheel rolls 1 % further: the chassis turns away from it
        // at 0.01 v / track. The first motor's wheel is on the left.
        const double v = 1.0 / (8e-6 * 1963) / 200 * kPi * 0.1;
        const double expected = (larger == 0 ? -1.0 : 1.0) * 0.01 * v * 10.0 / 0.34;
        EXPECT_NEAR(board.State().pose.heading, expected, 1e-6);
        EXPECT_NEAR(std::hypot(board.State().pose.x, board.State().pose.y), 1.005 * v * 10.0, 1e-3);
    }
}

TEST(RobotTest, AStepRateJumpedAboveTheStartStopRateLosesStepsAndOneRampedUpToItDoesNot)
{
    Flaws flaws;
    flaws.startStopRate = 150;
    flaws.pullOutRate = 400;
    const int fast = PeriodFor(300);
    {
        // From rest straight to 300 full steps/s: the motors stall.
        Board board(Geometry{}, 0.0, flaws);
        double t = 0.0;
        Drive(board, {{fast, -fast, 2.0}}, t);
        EXPECT_TRUE(board.GetRobot().Motor(0).stalled);
        EXPECT_NEAR(board.GetRobot().Motor(0).lostSteps, 600, 10);
        EXPECT_LT(std::abs(board.State().pose.x), 1e-3) << "a stalled robot stands";
        EXPECT_GT(board.Belief().GetPose().x, 0.5) << "while the console believes it drives";
    }
    {
        // Ramped up in steps of 30 full steps/s every 20 ms (1500 steps/s²).
        Board board(Geometry{}, 0.0, flaws);
        double t = 0.0;
        std::vector<Leg> ramp;
        for (int rate = 30; rate <= 300; rate += 30)
            ramp.push_back({PeriodFor(rate), -PeriodFor(rate), 0.02});
        ramp.push_back({fast, -fast, 2.0});
        Drive(board, ramp, t);
        EXPECT_FALSE(board.GetRobot().Motor(0).stalled);
        EXPECT_LT(board.GetRobot().Motor(0).lostSteps, 1.0);
        EXPECT_NEAR(board.State().pose.x, board.Belief().GetPose().x, 0.02);
    }
    {
        // Ramped past the pull-out rate: it stalls there.
        Board board(Geometry{}, 0.0, flaws);
        double t = 0.0;
        std::vector<Leg> ramp;
        for (int rate = 30; rate <= 450; rate += 30)
            ramp.push_back({PeriodFor(rate), -PeriodFor(rate), 0.02});
        Drive(board, ramp, t);
        EXPECT_TRUE(board.GetRobot().Motor(1).stalled);
    }
}

TEST(RobotTest, AReversalAtSpeedLosesSomeStepsAndThenFollows)
{
    Flaws flaws;
    flaws.startStopRate = 150;
    Board board(Geometry{}, 0.0, flaws);
    double t = 0.0;
    const int ahead = PeriodFor(140);
    Drive(board, {{ahead * 2, -ahead * 2, 0.02}, {ahead, -ahead, 1.0}}, t);
    ASSERT_LT(board.GetRobot().Motor(0).lostSteps, 1.0);
    // 140 forward to 140 back is a jump of 280 full steps/s.
    Drive(board, {{-ahead, ahead, 1.0}}, t);
    const double lost = board.GetRobot().Motor(0).lostSteps;
    EXPECT_GE(lost, 4.0);
    EXPECT_LE(lost, 20.0);
    EXPECT_FALSE(board.GetRobot().Motor(0).stalled) << "back within the start-stop rate, it follows";
}

TEST(RobotTest, SeededSlipRepeatsAndAnotherSeedSlipsOtherwise)
{
    const auto drive = [](std::uint32_t seed, double step) {
        Flaws flaws;
        flaws.slipPercent = 1.0;
        flaws.seed = seed;
        Board board(Geometry{}, 0.0, flaws);
        double t = 0.0;
        for (; t < 20.0; t += 0.02) {
            board.Receive(Periods(1963, -1963), t);
            board.AdvanceTo(t + step);
        }
        return board.State().pose;
    };
    const Pose first = drive(7, 0.01);
    EXPECT_EQ(drive(7, 0.01), first);
    // Drawn per centimetre rolled, not per step: other timing, the same slip within a step's worth.
    EXPECT_NEAR(drive(7, 0.005).heading, first.heading, 2e-3);
    EXPECT_GT(std::abs(drive(8, 0.01).heading - first.heading), 1e-3);
    EXPECT_GT(std::abs(first.heading), 1e-4) << "slip turns the robot a little";
    EXPECT_NEAR(first.x, 2.0, 0.1);
}

// However large the slip, a wheel that rolls forward never carries the
// robot backwards: with one wheel turning and the other standing, the robot
// turns one way only.
TEST(RobotTest, EvenALargeSlipNeverRollsAWheelBackwards)
{
    Flaws flaws;
    flaws.slipPercent = 30.0;
    Board board(Geometry{}, 0.0, flaws);
    std::vector<double> headings{board.State().pose.heading};
    for (double t = 0.0; t < 4.0; t += 0.02) {
        board.Receive(Periods(1963, 0), t);
        board.AdvanceTo(t + 0.01);
        headings.push_back(board.State().pose.heading);
    }
    const double turned = headings.back() - headings.front();
    ASSERT_TRUE(std::isfinite(turned));
    ASSERT_GT(std::abs(turned), 0.1);
    for (std::size_t i = 1; i < headings.size(); ++i)
        ASSERT_GE((headings[i] - headings[i - 1]) * turned, 0.0) << "turned back at step " << i;
}

// The same frames at the same times give the same robot however often the
// board looks between them: slip, unequal wheels and a rotor that runs on
// after a reversal alike. Frames come once per leg, so a long step covers
// several centimetres of slip.
TEST(RobotTest, ASeededDriveIsTheSameWhateverTheBoardsStep)
{
    Flaws flaws;
    flaws.slipPercent = 1.0;
    flaws.seed = 1;
    flaws.wheelDiameters = {0.1006, 0.1005};
    flaws.startStopRate = 150;
    // Straight, a curve, a reversal at speed (each rotor runs on), a stop, a spin.
    const std::vector<Leg> legs = {
        {1963, -1963, 4.0}, {1500, -2500, 3.0}, {-PeriodFor(122), PeriodFor(122), 2.0}, {0, 0, 0.5}, {3000, 3000, 2.0},
    };
    const auto drive = [&](double step) {
        Board board(Geometry{}, 0.0, flaws);
        double t = 0.0;
        for (const Leg& leg : legs) {
            board.Receive(Periods(leg.first, leg.second), t);
            const double end = t + leg.seconds;
            for (double at = t + step; at < end - 1e-9; at += step)
                board.AdvanceTo(at);
            t = end;
        }
        board.AdvanceTo(t);
        EXPECT_GT(board.GetRobot().Travelled(), 1.0) << "the drive went somewhere";
        return std::pair{board.State().pose, board.GetRobot().Motor(0).lostSteps + board.GetRobot().Motor(1).lostSteps};
    };
    const auto [fine, lostFine] = drive(0.01);
    ASSERT_GT(lostFine, 8.0) << "the reversal lost steps";
    for (double step : {0.1, 0.37}) {
        SCOPED_TRACE(step);
        const auto [coarse, lostCoarse] = drive(step);
        EXPECT_NEAR(coarse.x, fine.x, 1e-9);
        EXPECT_NEAR(coarse.y, fine.y, 1e-9);
        EXPECT_NEAR(coarse.heading, fine.heading, 1e-9);
        EXPECT_NEAR(lostCoarse, lostFine, 1e-6);
    }
}

// Slip scatters a wheel's travel both ways alike, at any size: over many
// seeds the robot goes as far as it is driven, and the travel scatters as
// much as asked for. (A large slip must not turn into a push forwards.)
TEST(RobotTest, SlipOfTenPercentHasNoMeanAndTheSpreadAskedFor)
{
    constexpr int kSeeds = 200;
    constexpr double kSeconds = 10.0;
    const int period = 1963;
    const double driven = 1.0 / (8e-6 * period) / 200 * kPi * 0.1 * kSeconds;
    double sum = 0.0;
    double squares = 0.0;
    for (int seed = 1; seed <= kSeeds; ++seed) {
        Flaws flaws;
        flaws.slipPercent = 10.0;
        flaws.seed = static_cast<std::uint32_t>(seed);
        Board board(Geometry{}, 0.0, flaws);
        board.Receive(Periods(period, -period), 0.0);
        for (double t = 0.05; t < kSeconds - 1e-9; t += 0.05)
            board.AdvanceTo(t);
        board.AdvanceTo(kSeconds);
        const double travelled = board.GetRobot().Travelled();
        sum += travelled;
        squares += travelled * travelled;
    }
    const double mean = sum / kSeeds;
    const double spread = std::sqrt((squares - sum * sum / kSeeds) / (kSeeds - 1));
    // The mean of two wheels, each scattering by 10 % of the square root of its metres.
    const double expected = 0.1 * std::sqrt(driven) / std::sqrt(2.0);
    EXPECT_NEAR(mean, driven, 3.5 * expected / std::sqrt(kSeeds)) << "driven " << driven;
    EXPECT_NEAR(spread, expected, 0.2 * expected);
}

// No bias, to a finer measure than the spread above can give: the board may
// be looked at as seldom as it likes, so long drives cost little, and over
// 50 m a bias of a quarter of a percent stands well clear of the noise
// (the mean of 200 seeds scatters by about 3.5 cm there).
TEST(RobotTest, LargeSlipOverALongDriveCarriesTheRobotAsFarAsItRolls)
{
    constexpr int kSeeds = 200;
    const int period = 1963;
    for (double slip : {10.0, 40.0}) {
        SCOPED_TRACE(slip);
        const double seconds = 50.0 / (1.0 / (8e-6 * period) / 200 * kPi * 0.1);
        double sum = 0.0;
        for (int seed = 1; seed <= kSeeds; ++seed) {
            Flaws flaws;
            flaws.slipPercent = slip;
            flaws.seed = static_cast<std::uint32_t>(seed);
            Board board(Geometry{}, 0.0, flaws);
            board.Receive(Periods(period, -period), 0.0);
            board.AdvanceTo(seconds);
            sum += board.GetRobot().Travelled();
        }
        // Each wheel scatters by slip * sqrt(50 m), the mean of the two by 1/sqrt(2) of it.
        const double seedSpread = slip / 100.0 * std::sqrt(50.0) / std::sqrt(2.0);
        EXPECT_NEAR(sum / kSeeds, 50.0, 4.0 * seedSpread / std::sqrt(kSeeds));
    }
}

// The option promises that a wheel's travel after a metre scatters by the
// slip given, whatever its size. A draw never goes below no grip, so past
// about 58 % the band cannot widen any further and a metre would scatter by
// 58 % whatever the figure: the options refuse such figures (ProgramOptionsTest),
// and up to the ceiling a metre scatters by as much as it says.
TEST(RobotTest, SlipAtItsCeilingScattersAMetreByAsMuchAsItSays)
{
    constexpr int kSeeds = 400;
    const int period = 1963;
    const double seconds = 1.0 / (1.0 / (8e-6 * period) / 200 * kPi * 0.1);
    double sum = 0.0;
    double squares = 0.0;
    for (int seed = 1; seed <= kSeeds; ++seed) {
        Flaws flaws;
        flaws.slipPercent = boardsim::kMaxSlipPercent;
        flaws.seed = static_cast<std::uint32_t>(seed);
        Board board(Geometry{}, 0.0, flaws);
        board.Receive(Periods(period, -period), 0.0);
        board.AdvanceTo(seconds);
        const double travelled = board.GetRobot().Travelled();
        sum += travelled;
        squares += travelled * travelled;
    }
    const double spread = std::sqrt((squares - sum * sum / kSeeds) / (kSeeds - 1));
    // The mean of two wheels, each scattering by the slip over the metre.
    const double expected = boardsim::kMaxSlipPercent / 100.0 / std::sqrt(2.0);
    EXPECT_NEAR(spread, expected, 0.15 * expected);
}
