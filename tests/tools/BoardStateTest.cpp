/*
 * Applies decoded frames straight to a BoardState, with no bytes, line or clock involved. A frame
 * is a kind, a motor index (-1 when it concerns the whole board) and a value. For a line rate,
 * ApplyFrame returns the rate the board now follows, or nothing when it refuses the value and
 * keeps its old rate.
 */
#include "tools/board-sim/BoardState.h"
#include "platform/serial/LineRates.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

using boardsim::ApplyFrame;
using boardsim::BoardState;
using boardsim::FrameKind;
using boardsim::testing::Switches;

TEST(BoardStateTest, PowersUpRunningWithModesOffAtStandstillAt9600)
{
    const BoardState state;
    EXPECT_TRUE(state.running);
    EXPECT_EQ(state.lineRate, 9600);
    for (const auto& motor : state.motors) {
        EXPECT_EQ(motor.period, 0);
        EXPECT_FALSE(motor.freewheel);
        EXPECT_FALSE(motor.halfStep);
        EXPECT_FALSE(motor.outputLines);
    }
}

TEST(BoardStateTest, EachFrameChangesOnlyItsOwnMotorOrTheBoard)
{
    // The frames alternate between the motors and use a different kind each time, so one that
    // reached the wrong motor would show in the checks below.
    BoardState state;
    ApplyFrame(state, {FrameKind::StepPeriod, 1, -625});
    ApplyFrame(state, {FrameKind::Freewheel, 0, 1});
    ApplyFrame(state, {FrameKind::HalfStep, 1, 1});
    ApplyFrame(state, {FrameKind::OutputLines, 0, 1});
    ApplyFrame(state, {FrameKind::Running, -1, 0});

    EXPECT_EQ(state.motors[0].period, 0);
    EXPECT_EQ(state.motors[1].period, -625);
    // Counts period frames alone: motor 0 got two switch frames and stays at 0, motor 1 got a
    // period and a switch and stands at 1. The board's own count below takes in all five.
    EXPECT_EQ(state.motors[0].periodFrames, 0u);
    EXPECT_EQ(state.motors[1].periodFrames, 1u);
    EXPECT_EQ(Switches(state.motors[0]), "no half step, freewheel, output lines");
    EXPECT_EQ(Switches(state.motors[1]), "half step, no freewheel, no output lines");
    EXPECT_FALSE(state.running);
    EXPECT_EQ(state.frames, 5u);

    ApplyFrame(state, {FrameKind::Freewheel, 0, 0});
    ApplyFrame(state, {FrameKind::Running, -1, 1});
    EXPECT_FALSE(state.motors[0].freewheel);
    EXPECT_TRUE(state.running);
}

TEST(BoardStateTest, TheBoardFollowsEveryRateBothEndsCanFollow)
{
    int followed = 0;
    for (int rate : platform::PortLineRates()) {
        if (!platform::SharedLineRate(rate))
            continue;
        SCOPED_TRACE(rate);
        // A new board for each rate, so none can pass on what the one before left behind.
        BoardState state;
        // The frame carries 16 bits. Rates up to 57600 fit below 65536, so the mask leaves them
        // whole.
        EXPECT_EQ(ApplyFrame(state, {FrameKind::LineRate, -1, rate & 0xFFFF}), rate);
        EXPECT_EQ(state.lineRate, rate);
        EXPECT_EQ(state.refusedLineRates, 0u);
        ++followed;
    }
    // Without this count the test would also pass if the filter let no rate through.
    EXPECT_EQ(followed, 12) << "110 to 57600 bit/s, 28800 not among them";
}

// What a console of old announced for the rates it could not carry whole,
// and values no console sends: the board keeps the rate it has, so the
// console (which keeps its own) can still reach it.
TEST(BoardStateTest, AnyOtherAnnouncedValueIsRefusedAndTheRateKept)
{
    struct Case {
        const char* name;
        int value;
    };
    // Cutting to 16 bits takes off 65536: 76800 becomes 11264, 115200 becomes 49664 and 128000
    // becomes 62464, none of them a rate the board follows.
    const Case cases[] = {
        {"28800, no rate of the port", 28800},
        {"76800 cut to 16 bits", 76800 & 0xFFFF},
        {"115200 cut to 16 bits", 115200 & 0xFFFF},
        {"128000 cut to 16 bits", 128000 & 0xFFFF},
        {"nothing", 0},
        {"a stray value", 12345},
        {"all ones", 0xFFFF},
    };
    // One board goes through all the cases, so the count of refusals has to grow by one each time.
    // It starts at 57600 and not at the power-up 9600, so that a fall back to the default would be
    // noticed.
    BoardState state;
    ApplyFrame(state, {FrameKind::LineRate, -1, 57600});
    std::uint64_t refused = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ApplyFrame(state, {FrameKind::LineRate, -1, c.value}), std::nullopt);
        EXPECT_EQ(state.lineRate, 57600);
        // Kept as it was received: 49664 for the third case, not 115200.
        EXPECT_EQ(state.lastRefusedLineRate, c.value);
        EXPECT_EQ(state.refusedLineRates, ++refused);
    }
}
