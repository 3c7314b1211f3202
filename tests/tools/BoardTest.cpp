#include "tools/board-sim/Board.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using boardsim::Board;
using boardsim::Geometry;

namespace {

// Periods 1963 and -1963: straight ahead at about 0.1 m/s.
const std::vector<std::uint8_t> kStraight = {0x01, 0xAB, 0x07, 0x06, 0x55, 0xF8};
const std::vector<std::uint8_t> kFirstStands = {0x01, 0x00, 0x00};
const std::vector<std::uint8_t> kSecondStands = {0x06, 0x00, 0x00};

// A console's refresh: the bytes every 20 ms from from to to (seconds).
void Refresh(Board& board, const std::vector<std::uint8_t>& bytes, double from, double to)
{
    for (double t = from; t < to + 1e-9; t += 0.02)
        board.Receive(bytes, t);
}

} // namespace

TEST(BoardTest, TheWatchdogStopsTheRobotWhenTheConsoleFallsSilent)
{
    Board board(Geometry{}, 0.5);
    Refresh(board, kStraight, 0.0, 1.0);
    const double speed = 1.0 / (8e-6 * 1963) / 200 * 3.141592653589793 * 0.1;

    // Just before its time, the robot still drives.
    board.AdvanceTo(1.49);
    EXPECT_FALSE(board.State().HeldByWatchdog());
    EXPECT_NEAR(board.State().pose.x, 1.49 * speed, 1e-9);

    // Half a second after the last frame it stops, there and then, however
    // late the board looks.
    board.AdvanceTo(3.0);
    EXPECT_TRUE(board.State().motors[0].heldByWatchdog);
    EXPECT_TRUE(board.State().motors[1].heldByWatchdog);
    EXPECT_EQ(board.State().watchdogTrips, 1u);
    EXPECT_NEAR(board.State().pose.x, 1.5 * speed, 1e-9);
    EXPECT_EQ(board.State().motors[0].period, 1963) << "the period heard stays as heard";
}

TEST(BoardTest, AfterATripOnlyAPeriodOfZeroLetsAMotorGoAgain)
{
    Board board(Geometry{}, 0.5);
    Refresh(board, kStraight, 0.0, 0.1);
    board.AdvanceTo(1.0);
    const double stoppedAt = board.State().pose.x;

    // The console comes back with the speed it had: nobody asked for it now.
    Refresh(board, kStraight, 1.0, 3.0);
    EXPECT_EQ(board.State().pose.x, stoppedAt);
    EXPECT_EQ(board.State().watchdogTrips, 1u) << "frames kept coming: no second trip";

    // Standstill for the first motor releases that one only.
    board.Receive(kFirstStands, 3.02);
    EXPECT_FALSE(board.State().motors[0].heldByWatchdog);
    EXPECT_TRUE(board.State().motors[1].heldByWatchdog);
    Refresh(board, kStraight, 3.04, 4.0);
    EXPECT_NE(board.State().pose.heading, 0.0) << "the first wheel alone turns the robot";
    EXPECT_EQ(board.State().motors[1].heldByWatchdog, true);

    std::vector<std::uint8_t> standThenGo = kSecondStands;
    standThenGo.insert(standThenGo.end(), kStraight.begin(), kStraight.end());
    board.Receive(standThenGo, 4.02);
    EXPECT_FALSE(board.State().HeldByWatchdog());
    const double heading = board.State().pose.heading;
    const double x = board.State().pose.x;
    Refresh(board, kStraight, 4.04, 5.0);
    EXPECT_EQ(board.State().pose.heading, heading) << "both wheels drive again";
    EXPECT_GT(board.State().pose.x - x, 0.05);

    // A second silence trips it a second time.
    board.AdvanceTo(6.0);
    EXPECT_EQ(board.State().watchdogTrips, 2u);
}

TEST(BoardTest, TheWatchdogWaitsForAWholeFrameAndCanBeLeftOff)
{
    {
        // Nothing heard yet: nothing to stop.
        Board board(Geometry{}, 0.5);
        board.AdvanceTo(10.0);
        EXPECT_EQ(board.State().watchdogTrips, 0u);
    }
    {
        // Bytes that make no whole frame are not a console's sign of life.
        Board board(Geometry{}, 0.5);
        Refresh(board, kStraight, 0.0, 0.1);
        for (double t = 0.2; t < 1.0; t += 0.02)
            board.Receive(std::vector<std::uint8_t>{0xFF}, t);
        board.Receive(std::vector<std::uint8_t>{0x01, 0xAB}, 0.6);
        board.AdvanceTo(0.7);
        EXPECT_TRUE(board.State().HeldByWatchdog());
    }
    {
        Board board(Geometry{}, 0.0);
        Refresh(board, kStraight, 0.0, 0.1);
        board.AdvanceTo(60.0);
        EXPECT_EQ(board.State().watchdogTrips, 0u);
        EXPECT_GT(board.State().pose.x, 5.0) << "without a watchdog the robot drives on";
    }
}

// A console that stops the robot and then falls silent (a port it lets go
// of, the second of a line-rate change) leaves nothing for the watchdog to
// stop: it shows no trip, and only a motor still commanded to turn is held.
TEST(BoardTest, TheWatchdogStopsOnlyAMotorStillCommandedToTurn)
{
    {
        Board board(Geometry{}, 0.5);
        Refresh(board, kStraight, 0.0, 1.0);
        std::vector<std::uint8_t> stop = kFirstStands;
        stop.insert(stop.end(), kSecondStands.begin(), kSecondStands.end());
        board.Receive(stop, 1.02);
        board.AdvanceTo(3.0);
        EXPECT_EQ(board.State().watchdogTrips, 0u);
        EXPECT_FALSE(board.State().HeldByWatchdog());
    }
    {
        Board board(Geometry{}, 0.5);
        Refresh(board, kStraight, 0.0, 1.0);
        board.Receive(kFirstStands, 1.02);
        board.AdvanceTo(3.0);
        EXPECT_EQ(board.State().watchdogTrips, 1u);
        EXPECT_FALSE(board.State().motors[0].heldByWatchdog);
        EXPECT_TRUE(board.State().motors[1].heldByWatchdog);
    }
}
