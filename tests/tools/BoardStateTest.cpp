#include "tools/board-sim/BoardState.h"
#include "tools/board-sim/LineRate.h"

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
    BoardState state;
    ApplyFrame(state, {FrameKind::StepPeriod, 1, -625});
    ApplyFrame(state, {FrameKind::Freewheel, 0, 1});
    ApplyFrame(state, {FrameKind::HalfStep, 1, 1});
    ApplyFrame(state, {FrameKind::OutputLines, 0, 1});
    ApplyFrame(state, {FrameKind::Running, -1, 0});

    EXPECT_EQ(state.motors[0].period, 0);
    EXPECT_EQ(state.motors[1].period, -625);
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

TEST(BoardStateTest, EveryKnownRateIsFoundFromItsLow16Bits)
{
    for (int rate : boardsim::KnownLineRates()) {
        SCOPED_TRACE(rate);
        BoardState state;
        EXPECT_EQ(ApplyFrame(state, {FrameKind::LineRate, -1, rate & 0xFFFF}), rate);
        EXPECT_EQ(state.lineRate, rate);
        EXPECT_EQ(state.unknownLineRates, 0u);
    }
    EXPECT_EQ(boardsim::KnownLineRates().size(), 17u);
}

TEST(BoardStateTest, AnUnknownRateKeepsTheRateAndIsCounted)
{
    BoardState state;
    ApplyFrame(state, {FrameKind::LineRate, -1, 115200 & 0xFFFF});
    for (int value : {0, 12345, 0xFFFF}) {
        SCOPED_TRACE(value);
        EXPECT_EQ(ApplyFrame(state, {FrameKind::LineRate, -1, value}), std::nullopt);
        EXPECT_EQ(state.lineRate, 115200);
        EXPECT_EQ(state.lastUnknownLineRate, value);
    }
    EXPECT_EQ(state.unknownLineRates, 3u);
}
