/*
 * Checks how two signed motor periods become a chassis speed and how that speed moves a pose.
 * GetChassisSpeed and Integrate are called directly and compared with figures worked out by hand,
 * while Drive and the pivot test go through Robot::Advance, which reads the motors and moves the
 * pose inside the BoardState it is given. The second motor is mirrored, so periods of opposite
 * sign drive straight and equal ones spin. Positive y and positive heading are both to the left.
 */
#include "tools/board-sim/Kinematics.h"
#include "tools/board-sim/Robot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using boardsim::BoardState;
using boardsim::GetChassisSpeed;
using boardsim::Geometry;
using boardsim::Integrate;
using boardsim::Pose;

namespace {

constexpr double kPi = std::numbers::pi;

// The first motor rolls forward on a positive period and the second on a negative one. The rest of
// the state keeps its defaults, under which the board runs in full steps. Periods are held in 16
// bits, so the arguments must lie within -32768 to 32767.
BoardState WithPeriods(int first, int second)
{
    BoardState state;
    state.motors[0].period = static_cast<std::int16_t>(first);
    state.motors[1].period = static_cast<std::int16_t>(second);
    return state;
}

// Runs the simulation for seconds in steps of dt.
Pose Drive(BoardState state, double seconds, double dt = 0.01, const Geometry& geometry = {})
{
    // Rounded, because a quotient a hair under a whole number would lose a step if cut off: 10 s
    // at 0.01 s must give 1000.
    const int steps = static_cast<int>(std::lround(seconds / dt));
    boardsim::Robot robot(geometry, {});
    for (int i = 0; i < steps; ++i)
        robot.Advance(state, dt);
    // The state came in by value, so the caller's pose is untouched and the same state can be
    // driven again.
    return state.pose;
}

} // namespace

TEST(KinematicsTest, ChassisSpeedsFromThePeriodsOnTheWire)
{
    // One full step every period x 8 us; 200 steps per turn of a 0.1 m wheel.
    const double wheelAt1963 = 1.0 / (8e-6 * 1963) / 200 * kPi * 0.1;
    // 54.11 steps/s are 0.2706 turns/s, or 0.0850 m/s at the rim. Two wheels going opposite ways
    // 0.34 m apart then turn the chassis at 2 x 0.0850 / 0.34 = 0.5 rad/s.
    const double wheelAt2310 = 1.0 / (8e-6 * 2310) / 200 * kPi * 0.1;
    struct Case {
        const char* name;
        BoardState state;
        double forward;
        double angular;
    };
    BoardState halfStep = WithPeriods(1963, -1963);
    halfStep.motors[0].halfStep = halfStep.motors[1].halfStep = true;
    BoardState halted = WithPeriods(1963, -1963);
    halted.running = false;
    BoardState firstFree = WithPeriods(1963, -1963);
    firstFree.motors[0].freewheel = true;
    BoardState secondFree = WithPeriods(1963, -1963);
    secondFree.motors[1].freewheel = true;
    BoardState outputLines = WithPeriods(1963, -1963);
    outputLines.motors[0].outputLines = outputLines.motors[1].outputLines = true;

    // Forward is the mean of the two wheel speeds, the turn their difference over the 0.34 m
    // between them. One wheel alone at v therefore gives v / 2 and v / 0.34, negative for the
    // first wheel because it is the left one. A freewheeling motor counts as standing, whatever
    // its period.
    const Case cases[] = {
        {"straight ahead", WithPeriods(1963, -1963), wheelAt1963, 0.0},
        {"straight back", WithPeriods(-1963, 1963), -wheelAt1963, 0.0},
        {"spin, positive", WithPeriods(-2310, -2310), 0.0, 2 * wheelAt2310 / 0.34},
        {"spin, negative", WithPeriods(2310, 2310), 0.0, -2 * wheelAt2310 / 0.34},
        {"first wheel only turns towards -y", WithPeriods(1963, 0), wheelAt1963 / 2, -wheelAt1963 / 0.34},
        {"second wheel only turns towards +y", WithPeriods(0, -1963), wheelAt1963 / 2, wheelAt1963 / 0.34},
        {"standing", WithPeriods(0, 0), 0.0, 0.0},
        {"half step halves", halfStep, wheelAt1963 / 2, 0.0},
        {"halted board", halted, 0.0, 0.0},
        {"first motor freewheels", firstFree, wheelAt1963 / 2, wheelAt1963 / 0.34},
        {"second motor freewheels", secondFree, wheelAt1963 / 2, -wheelAt1963 / 0.34},
        {"output lines change nothing", outputLines, wheelAt1963, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto speed = GetChassisSpeed(c.state, Geometry{});
        EXPECT_NEAR(speed.forward, c.forward, 1e-12);
        EXPECT_NEAR(speed.angular, c.angular, 1e-12);
    }
    // The console's own figures for these periods.
    EXPECT_NEAR(GetChassisSpeed(WithPeriods(1963, -1963), {}).forward, 0.1, 1e-3);
    EXPECT_NEAR(GetChassisSpeed(WithPeriods(-2310, -2310), {}).angular, 0.5, 1e-3);
}

TEST(KinematicsTest, GeometryScalesTheSpeeds)
{
    const Geometry big{0.2, 0.68, 200};
    const auto normal = GetChassisSpeed(WithPeriods(-2310, -2310), {});
    const auto scaled = GetChassisSpeed(WithPeriods(-2310, -2310), big);
    EXPECT_NEAR(scaled.angular, normal.angular, 1e-12);  // twice the rim speed over twice the distance
    EXPECT_NEAR(GetChassisSpeed(WithPeriods(1963, -1963), big).forward,
                2 * GetChassisSpeed(WithPeriods(1963, -1963), {}).forward, 1e-12);
}

TEST(KinematicsTest, DrivingStraightMovesAlongXOnly)
{
    const Pose pose = Drive(WithPeriods(1963, -1963), 10.0);
    EXPECT_NEAR(pose.x, 1.0, 1e-2);
    // Exact on purpose: equal wheel speeds leave a difference of exactly 0, so no rounding may
    // creep into y or the heading.
    EXPECT_EQ(pose.y, 0.0);
    EXPECT_EQ(pose.heading, 0.0);
}

TEST(KinematicsTest, SpinningTurnsInPlace)
{
    const Pose pose = Drive(WithPeriods(-2310, -2310), 1.0);
    EXPECT_EQ(pose.x, 0.0);
    EXPECT_EQ(pose.y, 0.0);
    EXPECT_NEAR(pose.heading, 0.5, 1e-3);
}

TEST(KinematicsTest, NothingMovesWhenHaltedFreewheelingOrAtPeriodZero)
{
    BoardState halted = WithPeriods(1963, -1963);
    halted.running = false;
    BoardState free = WithPeriods(1963, -1963);
    free.motors[0].freewheel = free.motors[1].freewheel = true;
    for (const BoardState& state : {halted, free, WithPeriods(0, 0)}) {
        const Pose pose = Drive(state, 5.0);
        EXPECT_EQ(pose.x, 0.0);
        EXPECT_EQ(pose.y, 0.0);
        EXPECT_EQ(pose.heading, 0.0);
    }
}

TEST(KinematicsTest, HalfStepHalvesTheDistance)
{
    BoardState half = WithPeriods(1963, -1963);
    half.motors[0].halfStep = half.motors[1].halfStep = true;
    // About 0.4 m in full steps against 0.2 m in half steps.
    EXPECT_NEAR(Drive(half, 4.0).x, Drive(WithPeriods(1963, -1963), 4.0).x / 2, 1e-12);
}

TEST(KinematicsTest, ACurveFollowsTheArcWhateverTheStep)
{
    // 0.1 m/s at 0.5 rad/s: a circle of radius 0.2 m to the left (towards +y).
    const boardsim::ChassisSpeed speed{0.1, 0.5};
    const double quarter = (kPi / 2) / 0.5;
    for (double dt : {0.001, 0.01, 0.5, quarter}) {
        SCOPED_TRACE(dt);
        Pose pose;
        // A quarter turn takes pi seconds, which 0.5 does not divide: lround gives 6 steps, and
        // each is then stretched to quarter / 6 so that the sum still ends on the quarter.
        const int steps = static_cast<int>(std::lround(quarter / dt));
        for (int i = 0; i < steps; ++i)
            pose = Integrate(pose, speed, quarter / steps);
        // The last dt covers the quarter in a single step. Moving straight along the old heading
        // would end at (0.314, 0), so only following the arc reaches (0.2, 0.2).
        EXPECT_NEAR(pose.x, 0.2, 1e-9);
        EXPECT_NEAR(pose.y, 0.2, 1e-9);
        EXPECT_NEAR(pose.heading, kPi / 2, 1e-9);
    }
    // A whole turn comes back to the start.
    Pose pose;
    for (int i = 0; i < 1000; ++i)
        pose = Integrate(pose, speed, 4 * quarter / 1000);
    EXPECT_NEAR(pose.x, 0.0, 1e-9);
    EXPECT_NEAR(pose.y, 0.0, 1e-9);
}

TEST(KinematicsTest, HeadingStaysWithinOneTurnKeepingItsSign)
{
    for (double angular : {1.0, -1.0}) {
        SCOPED_TRACE(angular);
        Pose pose;
        for (int i = 0; i < 63; ++i)
            pose = Integrate(pose, {0.0, angular}, 0.1);
        // 63 steps of 0.1 rad make 6.3, just past a whole turn, leaving 0.0168 with the sign of
        // the rotation.
        EXPECT_NEAR(pose.heading, angular * (6.3 - 2 * kPi), 1e-9);
    }
}

TEST(KinematicsTest, WithOneWheelDrivenTheOtherWheelIsThePivot)
{
    // The driven wheel goes round the still one, which must stay where it
    // is: a drawing that put the wheels the other way round would show the
    // chassis sliding sideways.
    struct Case {
        int driven;
        int first;
        int second;
    };
    for (const Case c : {Case{0, 1963, 0}, Case{1, 0, -1963}, Case{0, -1963, 0}}) {
        for (double heading : {0.0, 0.7, -2.0}) {
            SCOPED_TRACE(testing::Message() << "motor " << c.driven << " heading " << heading);
            BoardState state = WithPeriods(c.first, c.second);
            // A start away from the origin and at an angle catches wheel positions that ignore the
            // pose.
            state.pose.heading = heading;
            state.pose.x = 0.3;
            const Geometry geometry;
            const int still = 1 - c.driven;
            const boardsim::Point pivot = boardsim::WheelPosition(state.pose, geometry, still);
            const boardsim::Point start = boardsim::WheelPosition(state.pose, geometry, c.driven);
            boardsim::Robot robot(geometry, {});
            for (int i = 0; i < 100; ++i)
                robot.Advance(state, 0.01);
            const boardsim::Point pivotAfter = boardsim::WheelPosition(state.pose, geometry, still);
            const boardsim::Point end = boardsim::WheelPosition(state.pose, geometry, c.driven);
            EXPECT_NEAR(pivotAfter.x, pivot.x, 1e-9);
            EXPECT_NEAR(pivotAfter.y, pivot.y, 1e-9);
            // In one second the driven wheel rolls about 0.1 m, so a robot that never moved cannot
            // pass as a still pivot.
            EXPECT_GT(std::hypot(end.x - start.x, end.y - start.y), 0.05);
            EXPECT_NEAR(std::hypot(end.x - pivotAfter.x, end.y - pivotAfter.y), geometry.wheelDistance, 1e-9);
        }
    }
}
