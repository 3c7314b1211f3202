/*
 * Checks that LinePace hands out bytes at the speed of a serial line. A reader asks Allowance for
 * the time it passes in and reports what it took through Consume; time is made up here, so nothing
 * waits.
 */
#include "tools/board-sim/LinePace.h"

#include <gtest/gtest.h>

#include <chrono>

using boardsim::LinePace;
using namespace std::chrono_literals;

namespace {

// What a reader that takes all it may, every step, gets in total.
std::size_t TakenOver(LinePace& pace, LinePace::Clock::time_point& now, std::chrono::milliseconds span,
                      std::chrono::milliseconds step)
{
    std::size_t taken = 0;
    // The clock is the caller's and moves on, so a later call continues from there.
    for (auto end = now + span; now < end;) {
        now += step;
        const std::size_t n = pace.Allowance(now);
        pace.Consume(n);
        taken += n;
    }
    return taken;
}

} // namespace

TEST(LinePaceTest, ALineCarriesATenthOfItsRateInBytesASecond)
{
    struct Case {
        int rate;
        std::chrono::milliseconds step;
    };
    for (const Case c : {Case{2400, 10ms}, Case{2400, 3ms}, Case{9600, 10ms}, Case{115200, 10ms}}) {
        SCOPED_TRACE(testing::Message() << c.rate << " bit/s, a look every " << c.step.count() << " ms");
        auto now = LinePace::Clock::time_point{} + 1h;
        LinePace pace(c.rate, now);
        const std::size_t taken = TakenOver(pace, now, 10s, c.step);
        // Ten seconds at a tenth of the rate come to the rate itself. At 2400 bit/s, 3 ms are
        // worth 0.72 byte, so fractions must carry over between looks.
        EXPECT_NEAR(static_cast<double>(taken), c.rate, c.rate / 100.0 + 3);
    }
}

TEST(LinePaceTest, AnIdleLineSavesUpNoBurstAndANewRateCountsFromThen)
{
    auto now = LinePace::Clock::time_point{} + 1h;
    LinePace pace(2400, now);
    now += 60s;
    EXPECT_LE(pace.Allowance(now), 5u) << "a minute of nothing is no licence for a burst";
    pace.Consume(pace.Allowance(now));
    pace.SetRate(19200);
    EXPECT_NEAR(static_cast<double>(TakenOver(pace, now, 1s, 10ms)), 1920, 25);
}
