/*
 * Checks how a ManualUiLoop hands calls from worker threads to the thread that runs the loop, here
 * the test's own. Post() queues a call and returns, while Synchronize() holds the worker until the
 * call has run or, once it has begun, until a stop rule lets the worker leave. A worker held this
 * way goes on when the test thread delivers calls, through PumpUntil() or Advance(), so that has
 * to happen before join().
 */
#include "platform/ui/ManualUiLoop.h"
#include "platform/ui/Timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

using platform::ManualUiLoop;
using platform::TObject;
using platform::TTimer;

TEST(UiLoopTest, PostedCallsRunOnTheUiThreadInOrder)
{
    ManualUiLoop loop;
    std::vector<int> order;
    std::thread::id ranOn;
    std::thread worker([&] {
        loop.Post([&] { order.push_back(1); ranOn = std::this_thread::get_id(); });
        loop.Post([&] { order.push_back(2); });
    });
    // Post() does not wait for delivery, so the worker can end first; after the join, order can be
    // read without a race.
    worker.join();
    EXPECT_TRUE(order.empty()) << "nothing runs before the loop delivers";
    loop.ProcessMessages();
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST(UiLoopTest, ProcessMessagesNestsInsideARunningTimerHandler)
{
    ManualUiLoop loop;
    std::vector<std::string> log;
    TTimer timer(loop, 10, nullptr);
    timer.OnTimer = [&](TObject*) {
        log.push_back("tick-begin");
        loop.Post([&] { log.push_back("posted"); });
        // Runs inside the handler that Advance() called, so the posted call must land between the
        // two tick entries.
        loop.ProcessMessages();
        log.push_back("tick-end");
    };
    timer.SetEnabled(true);
    loop.Advance(10);
    EXPECT_EQ(log, (std::vector<std::string>{"tick-begin", "posted", "tick-end"}));
}

TEST(UiLoopTest, SynchronizeOnTheUiThreadIsADirectCall)
{
    ManualUiLoop loop;
    bool ran = false;
    // Queuing the call and waiting would hang here, as the waiting thread is the one that
    // delivers.
    loop.Synchronize([&] { ran = true; });
    EXPECT_TRUE(ran);
}

TEST(UiLoopTest, SynchronizeBlocksTheWorkerUntilTheUiThreadRanTheCall)
{
    ManualUiLoop loop;
    std::atomic<bool> returned{false};
    std::thread::id ranOn;
    std::thread worker([&] {
        loop.Synchronize([&] { ranOn = std::this_thread::get_id(); });
        returned = true;
    });
    // Give the worker real time to reach the hand-over; it must still wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(returned);
    // Delivers the call and then keeps going until the worker has come back from Synchronize().
    EXPECT_TRUE(loop.PumpUntil([&] { return returned.load(); }));
    worker.join();
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST(UiLoopTest, ExceptionInAHandOverIsRaisedAgainInTheWorker)
{
    ManualUiLoop loop;
    std::atomic<bool> caught{false};
    std::thread worker([&] {
        try {
            loop.Synchronize([] { throw std::runtime_error("handler failed"); });
        } catch (const std::runtime_error& e) {
            caught = std::string(e.what()) == "handler failed";
        }
    });
    EXPECT_TRUE(loop.PumpUntil([&] { return caught.load(); }));
    worker.join();
}

TEST(UiLoopTest, AWorkerToldToStopLeavesAHandOverThatHasBegun)
{
    ManualUiLoop loop;
    std::atomic<bool> stop{true};
    std::atomic<bool> firstReturned{false};
    std::atomic<int> second{-1};
    std::atomic<bool> callEnded{false};
    std::thread worker([&] {
        // Stopping already holds, but a call that has not begun is still
        // waited for: whoever waits for the worker delivers it.
        loop.Synchronize([] {}, [&] { return stop.load(); });
        firstReturned = true;
        // Cleared so that the second call's stop rule does not hold until that call itself sets
        // the flag.
        stop = false;
        // The call itself stops the worker and waits for it, as a handler
        // that closes its port does.
        const bool ranToItsEnd = loop.Synchronize(
            [&] {
                stop = true;
                // Wakes the worker to check its stop rule again, now that the flag has changed.
                loop.NotifyWaiters();
                // Waits inside the call for the worker to get past Synchronize(): second stays -1
                // until then, so this succeeds only if the worker leaves while the call is still
                // running.
                EXPECT_TRUE(loop.WaitUntil([&] { return second.load() >= 0; }, std::chrono::seconds(10)));
                callEnded = true;
            },
            [&] { return stop.load(); });
        // 0 means the worker left early, 1 that the call ran to its end.
        second = ranToItsEnd ? 1 : 0;
        // Wakes the WaitUntil() in the call above, whose condition has just become true.
        loop.NotifyWaiters();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(firstReturned);
    EXPECT_TRUE(loop.PumpUntil([&] { return callEnded.load(); }));
    worker.join();
    EXPECT_EQ(second.load(), 0) << "the worker left the call that stopped it";
    // A timed wait that nothing ends reports it.
    EXPECT_FALSE(loop.WaitUntil([] { return false; }, std::chrono::milliseconds(20)));
}

TEST(UiLoopTest, AdvanceDeliversPendingHandOvers)
{
    ManualUiLoop loop;
    std::atomic<bool> ran{false};
    std::atomic<bool> queued{false};
    std::thread worker([&] {
        queued = true;
        loop.Synchronize([&] { ran = true; });
    });
    while (!queued)
        std::this_thread::yield();
    // The worker may not have queued its hand-over yet; advance until it ran.
    for (int i = 0; i < 2000 && !ran; ++i) {
        // Virtual time matters little here, as there are no timers; each step gives the loop a
        // chance to deliver, and the real sleep gives the worker time to queue.
        loop.Advance(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(ran);
    worker.join();
}

TEST(UiLoopTest, SleepIsRecordedNotSlept)
{
    ManualUiLoop loop;
    const auto start = std::chrono::steady_clock::now();
    loop.Sleep(1000);
    loop.Sleep(5);
    EXPECT_EQ(loop.Sleeps(), (std::vector<int>{1000, 5}));
    // A real sleep would take at least 1005 ms, so the 900 ms bound tells the two apart while
    // leaving room for a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
    // Sleep() does not move the virtual clock either.
    EXPECT_EQ(loop.Now(), 0);
}
