#include "platform/ui/ManualUiLoop.h"
#include "platform/ui/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>

using platform::ManualUiLoop;
using platform::TThread;
using platform::UiLoop;

namespace {

// Loops until terminated, handing a call over to the UI thread on each pass.
class HandingThread final : public TThread {
public:
    HandingThread(UiLoop& loop, std::atomic<int>& handled) : TThread(loop), handled_(handled) { Start(); }
    ~HandingThread() override
    {
        Terminate();
        WaitFor();
    }

    std::atomic<bool> inHandOver{false};

protected:
    void Execute() override
    {
        while (!Terminated()) {
            inHandOver = true;
            Synchronize([this] { ++handled_; });
        }
    }

private:
    std::atomic<int>& handled_;
};

class ThrowingThread final : public TThread {
public:
    explicit ThrowingThread(UiLoop& loop) : TThread(loop) { Start(); }
    ~ThrowingThread() override { WaitFor(); }

protected:
    void Execute() override { throw std::runtime_error("worker failed"); }
};

} // namespace

TEST(ThreadTest, WaitForDeliversTheHandOverAWorkerIsBlockedIn)
{
    ManualUiLoop loop;
    std::atomic<int> handled{0};
    HandingThread thread(loop, handled);
    while (!thread.inHandOver)
        std::this_thread::yield();
    // The worker is (or is about to be) blocked in Synchronize; without
    // delivery inside WaitFor this would deadlock.
    thread.Terminate();
    thread.WaitFor();
    EXPECT_TRUE(thread.Finished());
    EXPECT_GE(handled.load(), 1);
}

TEST(ThreadTest, AnExceptionEndsTheThreadAndIsKept)
{
    ManualUiLoop loop;
    ThrowingThread thread(loop);
    thread.WaitFor();
    EXPECT_TRUE(thread.Finished());
    ASSERT_TRUE(thread.FatalException());
    EXPECT_THROW(std::rethrow_exception(thread.FatalException()), std::runtime_error);
}

TEST(ThreadTest, ExceptionInHandOverReachesTheWorker)
{
    ManualUiLoop loop;
    class T final : public TThread {
    public:
        explicit T(UiLoop& l) : TThread(l) { Start(); }
        ~T() override { WaitFor(); }
        std::atomic<bool> caught{false};

    protected:
        void Execute() override
        {
            try {
                Synchronize([] { throw std::logic_error("in handler"); });
            } catch (const std::logic_error&) {
                caught = true;
            }
        }
    } thread(loop);
    thread.WaitFor();
    EXPECT_TRUE(thread.caught);
}

// A call that WaitFor() delivers may free the very thread being waited for
// (a handler that frees what owns the thread): the wait ends without
// touching the freed object.
TEST(ThreadTest, ACallDeliveredByWaitForMayFreeTheThread)
{
    ManualUiLoop loop;
    class T final : public TThread {
    public:
        T(UiLoop& l, std::unique_ptr<T>& owner) : TThread(l), owner_(owner) { Start(); }
        ~T() override
        {
            Terminate();
            Loop().NotifyWaiters();
            WaitFor();
        }

    protected:
        void Execute() override
        {
            // The worker's own stop rule: once its owner lets go, it no
            // longer waits for the call that did so.
            Synchronize([this] { owner_.reset(); }, [this] { return Terminated(); });
        }

    private:
        std::unique_ptr<T>& owner_;
    };
    std::unique_ptr<T> thread;
    thread = std::make_unique<T>(loop, thread);
    T* raw = thread.get();
    raw->WaitFor();
    EXPECT_FALSE(thread);
}
