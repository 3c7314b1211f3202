#include "platform/ui/QtUiLoop.h"
#include "platform/ui/Thread.h"
#include "platform/ui/Timer.h"

#include "tests/support/QtEvents.h"

#include <QCoreApplication>
#include <QAbstractEventDispatcher>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <chrono>
#include <thread>
#include <vector>

using platform::QtUiLoop;
using platform::TObject;
using platform::TTimer;

namespace {

struct QtFixture : ::testing::Test {
    int argc = 1;
    char name[8] = "test";
    char* argv[2] = {name, nullptr};
    QCoreApplication app{argc, argv};
    QtUiLoop loop;
};

} // namespace

TEST_F(QtFixture, TimerTicksOnTheUiThread)
{
    int ticks = 0;
    std::thread::id on;
    TTimer timer(loop, 5, [&](TObject*) {
        ++ticks;
        on = std::this_thread::get_id();
    });
    timer.SetEnabled(true);
    EXPECT_TRUE(RunUntil([&] { return ticks >= 3; }));
    EXPECT_EQ(on, std::this_thread::get_id());
    timer.SetEnabled(false);
    const int stoppedAt = ticks;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 50)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(ticks, stoppedAt);
}

TEST_F(QtFixture, PostedCallsAndHandOversFromAWorkerRunInTheEventLoop)
{
    std::atomic<bool> handed{false};
    int posted = 0;
    std::thread::id ranOn;
    std::thread worker([&] {
        loop.Post([&] { ++posted; });
        loop.Synchronize([&] { ranOn = std::this_thread::get_id(); });
        handed = true;
    });
    EXPECT_TRUE(RunUntil([&] { return handed.load(); }));
    worker.join();
    EXPECT_EQ(posted, 1);
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST_F(QtFixture, WaitForDeliversHandOversWithoutTheEventLoop)
{
    class Worker final : public platform::TThread {
    public:
        explicit Worker(platform::UiLoop& l) : TThread(l) { Start(); }
        ~Worker() override { WaitFor(); }
        int handled = 0;

    protected:
        void Execute() override
        {
            for (int i = 0; i < 3; ++i)
                Synchronize([this] { ++handled; });
        }
    } worker(loop);
    worker.WaitFor();
    EXPECT_EQ(worker.handled, 3);
}

TEST_F(QtFixture, ProcessMessagesDeliversPostedCalls)
{
    bool ran = false;
    loop.Post([&] { ran = true; });
    loop.ProcessMessages();
    EXPECT_TRUE(ran);
}

TEST_F(QtFixture, TimersOnTheGridTickTogetherAndNeverEarly)
{
    // Started at scattered moments, timers of multiples of the grid step
    // wake the loop together: the slower one ticks without the loop having
    // waited since the faster one's tick. Neither ticks before a whole
    // interval has passed since its start.
    int waits = 0;
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock,
                     [&] { ++waits; });
    QElapsedTimer clock;
    clock.start();
    int fastTicks = 0;
    int waitsAtFastTick = -1;
    std::vector<qint64> slowTicks;
    std::vector<int> slowWaitsSinceFast;
    TTimer fast(loop, QtUiLoop::GridMs, [&](TObject*) {
        ++fastTicks;
        waitsAtFastTick = waits;
    });
    fast.SetEnabled(true);
    // A loop that really waits between wake-ups (processEvents alone
    // never does).
    QEventLoop running;
    QTimer::singleShot(7, &running, &QEventLoop::quit);
    running.exec();
    const qint64 slowStart = clock.elapsed();
    TTimer slow(loop, 5 * QtUiLoop::GridMs, [&](TObject*) {
        slowTicks.push_back(clock.elapsed());
        slowWaitsSinceFast.push_back(waits - waitsAtFastTick);
        if (slowTicks.size() == 3)
            running.quit();
    });
    slow.SetEnabled(true);
    QTimer::singleShot(10000, &running, &QEventLoop::quit);
    running.exec();
    ASSERT_EQ(slowTicks.size(), 3u);
    EXPECT_GE(slowTicks.front() - slowStart, 5 * QtUiLoop::GridMs);
    for (const int w : slowWaitsSinceFast)
        EXPECT_EQ(w, 0) << "the loop waited between the two timers' ticks";
    EXPECT_GT(fastTicks, 0);
}

TEST_F(QtFixture, AHandlerWaitingInANestedLoopLeavesTheOtherTimersTicking)
{
    // A message box opened by one timer's handler (a nested loop) must not
    // hold up the others: the refresh that keeps a robot's command alive
    // goes on meanwhile. The waiting timer itself is not run again inside
    // its own handler. Whichever joined the clock first (the console's slow
    // timer does), the refresh due in the step the box was opened in does
    // not tick once more for it when the box closes: the loop waits for the
    // next step first.
    int waits = 0;
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock,
                     [&] { ++waits; });
    for (const bool waitingFirst : {false, true}) {
        SCOPED_TRACE(waitingFirst ? "the waiting timer joined first" : "the refresh joined first");
        QEventLoop running;
        int refreshes = 0;
        int refreshesWhileWaiting = -1;
        int waitsAtClose = -1;
        int waitsBeforeNextRefresh = -1;
        int entries = 0;
        int nested = 0;
        TTimer refresh(loop, QtUiLoop::GridMs, [&](TObject*) {
            ++refreshes;
            if (waitsAtClose >= 0 && waitsBeforeNextRefresh < 0) {
                waitsBeforeNextRefresh = waits - waitsAtClose;
                running.quit();
            }
        });
        TTimer waiting(loop, 5 * QtUiLoop::GridMs, [&](TObject*) {
            ++entries;
            if (++nested == 1 && refreshesWhileWaiting < 0) {
                const int before = refreshes;
                QEventLoop box;
                QTimer::singleShot(300, &box, &QEventLoop::quit);
                box.exec();
                refreshesWhileWaiting = refreshes - before;
                waitsAtClose = waits;
            }
            --nested;
        });
        waiting.SetEnabled(waitingFirst);
        refresh.SetEnabled(true);
        waiting.SetEnabled(true);
        QTimer::singleShot(10000, &running, &QEventLoop::quit);
        running.exec();
        // 15 steps in 300 ms; a generous bound for a busy machine.
        EXPECT_GE(refreshesWhileWaiting, 3);
        EXPECT_EQ(entries, 1) << "the waiting timer ran again inside its own handler";
        EXPECT_GT(waitsBeforeNextRefresh, 0) << "the refresh ticked twice in one step";
    }
}

TEST_F(QtFixture, ATimerStartedInAHandlersNestedLoopWaitsAWholeInterval)
{
    // Started from a box that a timer's handler opened, after that
    // handler's step: the step is over, so the new timer must not count it.
    QElapsedTimer clock;
    clock.start();
    qint64 startedAt = -1;
    qint64 tickedAt = -1;
    TTimer late(loop, QtUiLoop::GridMs, [&](TObject* sender) {
        tickedAt = clock.nsecsElapsed();
        static_cast<TTimer*>(sender)->SetEnabled(false);
    });
    TTimer opener(loop, QtUiLoop::GridMs, [&](TObject* sender) {
        static_cast<TTimer*>(sender)->SetEnabled(false);
        QEventLoop box;
        QTimer::singleShot(QtUiLoop::GridMs / 2, &box, [&] {
            startedAt = clock.nsecsElapsed();
            late.SetEnabled(true);
        });
        QTimer::singleShot(4 * QtUiLoop::GridMs, &box, &QEventLoop::quit);
        box.exec();
    });
    opener.SetEnabled(true);
    ASSERT_TRUE(RunUntil([&] { return tickedAt >= 0; }));
    // Less the millisecond the clock allows a timer started just after a
    // step.
    EXPECT_GE(tickedAt - startedAt, (QtUiLoop::GridMs - 1) * 1000000LL);
}

TEST_F(QtFixture, AHandlerTakingPendingEventsLeavesTheOtherTimersTicking)
{
    // A handler that runs a while and takes the pending events meanwhile
    // (the position window's refresh does) without waiting in a loop of its
    // own: the refresh goes on inside it as it would beside it.
    QEventLoop running;
    int refreshes = 0;
    int refreshesWhileBusy = -1;
    TTimer refresh(loop, QtUiLoop::GridMs, [&](TObject*) { ++refreshes; });
    TTimer busy(loop, 5 * QtUiLoop::GridMs, [&](TObject* sender) {
        static_cast<TTimer*>(sender)->SetEnabled(false);
        const int before = refreshes;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 300) {
            loop.ProcessMessages();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        refreshesWhileBusy = refreshes - before;
        running.quit();
    });
    refresh.SetEnabled(true);
    busy.SetEnabled(true);
    QTimer::singleShot(10000, &running, &QEventLoop::quit);
    running.exec();
    // 15 steps in 300 ms; a generous bound for a busy machine.
    EXPECT_GE(refreshesWhileBusy, 3);
}

namespace {

void Busy(int ms)
{
    QElapsedTimer held;
    held.start();
    while (held.elapsed() < ms) {
    }
}

// The loop held up past the step due AtMs + 5, and in the late batch
// another timer runs before the clock's: the clock must take up its pace
// from when its own step runs, not from when the batch began.
void HoldUpBefore(int atMs)
{
    QTimer::singleShot(atMs, Qt::PreciseTimer, [] { Busy(40); });
    QTimer::singleShot(atMs + 3, Qt::PreciseTimer, [] { Busy(8); });
}

// Timers of five steps started at scattered moments from FromMs on; the
// least wait for a first tick is kept.
struct FirstTicks {
    std::vector<std::unique_ptr<TTimer>> started;
    qint64 leastWait = -1;
};

void StartScattered(QtUiLoop& loop, const QElapsedTimer& clock, int fromMs, FirstTicks& ticks)
{
    for (int i = 0; i < 40; ++i)
        QTimer::singleShot(fromMs + i * 3, Qt::PreciseTimer, [&] {
            const qint64 startedAt = clock.nsecsElapsed();
            ticks.started.push_back(
                std::make_unique<TTimer>(loop, 5 * QtUiLoop::GridMs, [&, startedAt](TObject* sender) {
                    static_cast<TTimer*>(sender)->SetEnabled(false);
                    const qint64 waited = clock.nsecsElapsed() - startedAt;
                    if (ticks.leastWait < 0 || waited < ticks.leastWait)
                        ticks.leastWait = waited;
                }));
            ticks.started.back()->SetEnabled(true);
        });
}

} // namespace

TEST_F(QtFixture, ATimerStartedAfterALateBatchOfTimersWaitsAWholeInterval)
{
    QEventLoop running;
    QElapsedTimer clock;
    clock.start();
    TTimer refresh(loop, QtUiLoop::GridMs, [](TObject*) {});
    refresh.SetEnabled(true);
    HoldUpBefore(35);
    FirstTicks ticks;
    StartScattered(loop, clock, 130, ticks);
    QTimer::singleShot(600, &running, &QEventLoop::quit);
    running.exec();
    ASSERT_GE(ticks.leastWait, 0);
    EXPECT_GE(ticks.leastWait, (5 * QtUiLoop::GridMs - 1) * 1000000LL);
}

TEST_F(QtFixture, ATimerStartedAfterANestedLoopHeldUpThereWaitsAWholeInterval)
{
    // As above, inside a handler's nested loop: after the nested loop the
    // steps must still come when a new timer counts its interval from.
    QEventLoop running;
    QElapsedTimer clock;
    clock.start();
    TTimer refresh(loop, QtUiLoop::GridMs, [](TObject*) {});
    refresh.SetEnabled(true);
    TTimer box(loop, QtUiLoop::GridMs, [&](TObject* sender) {
        static_cast<TTimer*>(sender)->SetEnabled(false);
        QEventLoop nested;
        QTimer::singleShot(90, &nested, &QEventLoop::quit);
        nested.exec();
    });
    box.SetEnabled(true);
    HoldUpBefore(55);
    FirstTicks ticks;
    StartScattered(loop, clock, 180, ticks);
    QTimer::singleShot(700, &running, &QEventLoop::quit);
    running.exec();
    ASSERT_GE(ticks.leastWait, 0);
    EXPECT_GE(ticks.leastWait, (5 * QtUiLoop::GridMs - 1) * 1000000LL);
}
