#include "platform/ui/QtUiLoop.h"
#include "platform/ui/Thread.h"
#include "platform/ui/Timer.h"

#include "tests/support/QtEvents.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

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
