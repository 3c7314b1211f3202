#include "tools/board-sim/FrameRate.h"

#include <gtest/gtest.h>

using boardsim::FrameRate;
using namespace std::chrono_literals;

TEST(FrameRateTest, CountsTheFramesOfTheLastSecond)
{
    const FrameRate::Clock::time_point t0{};
    FrameRate rate;
    EXPECT_EQ(rate.PerSecond(t0), 0);
    rate.Record(t0);
    EXPECT_EQ(rate.PerSecond(t0), 1);
    for (auto at : {500ms, 999ms, 1000ms})
        rate.Record(t0 + at);
    struct Case {
        std::chrono::milliseconds now;
        int expected;
    };
    // The frame at 0 is a second old at 1000 ms and no longer counts.
    for (const Case& c : {Case{1000ms, 3}, Case{1499ms, 3}, Case{1500ms, 2}, Case{1999ms, 1}, Case{2000ms, 0}}) {
        SCOPED_TRACE(c.now.count());
        EXPECT_EQ(rate.PerSecond(t0 + c.now), c.expected);
    }
}

TEST(FrameRateTest, ASteadyFiftyPerSecondReadsFifty)
{
    const FrameRate::Clock::time_point t0{};
    FrameRate rate;
    for (int i = 0; i < 500; ++i)
        rate.Record(t0 + i * 20ms);
    EXPECT_EQ(rate.PerSecond(t0 + 499 * 20ms), 50);
    // Frames recorded at one moment (one read) all count.
    for (int i = 0; i < 3; ++i)
        rate.Record(t0 + 100s);
    EXPECT_EQ(rate.PerSecond(t0 + 100s), 3);
}
