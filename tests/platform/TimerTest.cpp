/*
 * Checks TTimer on a ManualUiLoop whose clock is moved by Advance(), so due times are exact and no
 * test waits in real time. Handlers run on the test's own thread inside Advance(), so plain
 * counters and logs need no locking.
 */
#include "platform/ui/ManualUiLoop.h"
#include "platform/ui/Timer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using platform::ManualUiLoop;
using platform::TObject;
using platform::TTimer;

TEST(TimerTest, FiresOncePerIntervalOfVirtualTime)
{
    ManualUiLoop loop;
    int ticks = 0;
    TTimer timer(loop, 20, [&](TObject*) { ++ticks; });
    loop.Advance(100);
    EXPECT_EQ(ticks, 0) << "a new timer is stopped";
    timer.SetEnabled(true);
    // The clock stands at 100 when the timer is enabled, so its first tick is due at 120; this
    // stops at 119.
    loop.Advance(19);
    EXPECT_EQ(ticks, 0);
    loop.Advance(1);
    EXPECT_EQ(ticks, 1);
    loop.Advance(20);
    EXPECT_EQ(ticks, 2);
    // One step from 140 to 1140 delivers the 1000 / 20 = 50 ticks due on the way: 2 + 50 = 52.
    loop.Advance(1000);
    EXPECT_EQ(ticks, 52);
    timer.SetEnabled(false);
    loop.Advance(1000);
    EXPECT_EQ(ticks, 52);
}

TEST(TimerTest, TimersFireInDueOrderWithTiesInCreationOrder)
{
    ManualUiLoop loop;
    std::vector<std::string> log;
    TTimer slow(loop, 100, [&](TObject*) { log.push_back("100@" + std::to_string(loop.Now())); });
    TTimer fast(loop, 40, [&](TObject*) { log.push_back("40@" + std::to_string(loop.Now())); });
    slow.SetEnabled(true);
    fast.SetEnabled(true);
    loop.Advance(200);
    // Now() in a handler is the tick's due time, not the end of the step. At 200 both are due and
    // slow, created first, goes first.
    EXPECT_EQ(log, (std::vector<std::string>{"40@40", "40@80", "100@100", "40@120", "40@160", "100@200",
                                             "40@200"}));
}

TEST(TimerTest, SenderIsTheTimerAndHandlerReadsTheInterval)
{
    ManualUiLoop loop;
    int seen = 0;
    TTimer timer(loop, 100, {});
    timer.OnTimer = [&](TObject* sender) { seen = static_cast<TTimer*>(sender)->Interval(); };
    timer.SetEnabled(true);
    loop.Advance(100);
    EXPECT_EQ(seen, 100);
}

TEST(TimerTest, ChangingTheIntervalRestartsThePeriod)
{
    ManualUiLoop loop;
    std::vector<std::int64_t> at;
    TTimer timer(loop, 50, [&](TObject*) { at.push_back(loop.Now()); });
    timer.SetEnabled(true);
    loop.Advance(30);
    // The 30 already elapsed are dropped: the new period counts from now, giving 30 + 100 = 130,
    // then 230, the very end of the next step.
    timer.SetInterval(100);
    loop.Advance(200);
    EXPECT_EQ(at, (std::vector<std::int64_t>{130, 230}));
}

TEST(TimerTest, ZeroIntervalNeverFires)
{
    ManualUiLoop loop;
    int ticks = 0;
    TTimer timer(loop, 0, [&](TObject*) { ++ticks; });
    timer.SetEnabled(true);
    loop.Advance(1000);
    EXPECT_EQ(ticks, 0);
    EXPECT_EQ(loop.ActiveTimers(), 0);
}

TEST(TimerTest, HandlerMayDestroyItsOwnTimer)
{
    ManualUiLoop loop;
    int ticks = 0;
    auto timer = std::make_unique<TTimer>(loop, 10, nullptr);
    timer->OnTimer = [&](TObject*) {
        ++ticks;
        // Last, because it destroys the timer that holds this handler while the handler still
        // runs.
        timer.reset();
    };
    timer->SetEnabled(true);
    loop.Advance(100);
    EXPECT_EQ(ticks, 1);
    EXPECT_EQ(loop.ActiveTimers(), 0);
}

TEST(TimerTest, DestroyedTimerStopsFiring)
{
    ManualUiLoop loop;
    int ticks = 0;
    {
        TTimer timer(loop, 10, [&](TObject*) { ++ticks; });
        timer.SetEnabled(true);
        loop.Advance(10);
    }
    loop.Advance(100);
    EXPECT_EQ(ticks, 1);
}
