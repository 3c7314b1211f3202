#include "tools/board-sim/SquareTest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using boardsim::DriveSquare;
using boardsim::SquareGap;
using boardsim::SquareTestSetup;

namespace {

constexpr double kDegrees = 180.0 / std::numbers::pi;

SquareTestSetup Classroom()
{
    SquareTestSetup setup;
    setup.robot.wheelDistance = 0.3502;
    setup.flaws.wheelDiameters = {0.1006, 0.1005};
    setup.flaws.slipPercent = 0.2;
    setup.flaws.startStopRate = 150;
    setup.flaws.pullOutRate = 400;
    return setup;
}

} // namespace

// What a teacher's table rests on: a seed gives the very same square, to
// the last bit, and another seed another one.
TEST(SquareTestTest, TheSameSeedDrivesTheSameSquare)
{
    const SquareTestSetup setup = Classroom();
    for (bool clockwise : {true, false}) {
        for (std::uint32_t seed : {1u, 2u, 77u}) {
            SCOPED_TRACE(testing::Message() << (clockwise ? "clockwise" : "counter-clockwise") << " seed " << seed);
            const SquareGap first = DriveSquare(setup, clockwise, seed);
            const SquareGap again = DriveSquare(setup, clockwise, seed);
            EXPECT_EQ(first.heading, again.heading);
            EXPECT_EQ(first.along, again.along);
            EXPECT_EQ(first.across, again.across);
            const SquareGap other = DriveSquare(setup, clockwise, seed + 1);
            EXPECT_NE(first.heading, other.heading);
        }
    }
}

// A robot exactly as the console reckons it: all that is left is where in
// the console's 100 ms step the hand moves and lets go of each slider, at
// most a step's turn (0.192 rad/s for 0.1 s, 1.1 degrees) at each of the
// four corners, without a bias: over many seeds the gaps average out, and
// the two directions mirror each other.
TEST(SquareTestTest, APerfectRobotLeavesOnlyTheHandsTimingWithoutABias)
{
    constexpr int kSeeds = 200;
    const SquareTestSetup perfect;
    double headings[2] = {0.0, 0.0};
    double alongs[2] = {0.0, 0.0};
    double acrosses[2] = {0.0, 0.0};
    for (std::uint32_t seed = 1; seed <= kSeeds; ++seed) {
        SCOPED_TRACE(seed);
        const SquareGap cw = DriveSquare(perfect, true, seed);
        const SquareGap ccw = DriveSquare(perfect, false, seed);
        EXPECT_LT(std::abs(cw.heading * kDegrees), 4 * 1.1);
        EXPECT_NEAR(cw.heading, -ccw.heading, 1e-9);
        EXPECT_NEAR(cw.along, ccw.along, 1e-9);
        EXPECT_NEAR(cw.across, -ccw.across, 1e-9);
        for (int way = 0; way < 2; ++way) {
            const SquareGap& gap = way == 0 ? cw : ccw;
            headings[way] += gap.heading * kDegrees / kSeeds;
            alongs[way] += gap.along / kSeeds;
            acrosses[way] += gap.across / kSeeds;
        }
    }
    // A single square scatters by about 1 degree and 1.5 cm: the means of
    // 200 by a fifteenth of that; three times that is no bias.
    for (int way = 0; way < 2; ++way) {
        EXPECT_NEAR(headings[way], 0.0, 0.2);
        EXPECT_NEAR(alongs[way], 0.0, 0.0035);
        EXPECT_NEAR(acrosses[way], 0.0, 0.0035);
    }
}

// A track wider than the console's turns the robot short at every corner,
// clockwise and counter-clockwise alike: the two squares' headings part
// by the same amount either way, and UMBmark's E_b gives back the true
// track from the means.
TEST(SquareTestTest, ATrackErrorPartsTheTwoSquaresAsUmbmarkSays)
{
    constexpr int kSeeds = 20;
    SquareTestSetup setup;
    setup.robot.wheelDistance = 0.35;
    double cw = 0.0;
    double ccw = 0.0;
    for (std::uint32_t seed = 1; seed <= kSeeds; ++seed) {
        cw += DriveSquare(setup, true, seed).heading / kSeeds;
        ccw += DriveSquare(setup, false, seed).heading / kSeeds;
    }
    // Short by 0.34 / 0.35 of a quarter turn at four corners: 10.3 degrees.
    const double shortfall = 4 * std::numbers::pi / 2 * (1.0 - 0.34 / 0.35);
    EXPECT_NEAR(cw, -shortfall, 0.01);
    EXPECT_NEAR(ccw, shortfall, 0.01);
    const double corrected = 0.34 * (1.0 + (ccw - cw) / (4.0 * std::numbers::pi));
    EXPECT_NEAR(corrected, 0.35, 0.001);
}
