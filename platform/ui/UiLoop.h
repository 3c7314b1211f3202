#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace platform {

// A periodic timer as the user-interface loop provides it. Created by
// UiLoop::CreateTimer; its tick always runs on the user-interface thread.
class TimerBackend {
public:
    virtual ~TimerBackend();
    // (Re)starts the timer: the first tick comes one interval from now.
    virtual void Start(int intervalMs) = 0;
    virtual void Stop() = 0;
};

// Everything the subsystems take from the application object that is not a
// window: timers, "process pending messages", calls posted to the
// user-interface thread from any thread, the blocking worker-to-UI hand-over
// (Synchronize), waiting for a worker while hand-overs are delivered, and a
// blocking sleep.
//
// The user-interface thread is the thread that constructed the loop.
class UiLoop {
public:
    UiLoop();
    UiLoop(const UiLoop&) = delete;
    UiLoop& operator=(const UiLoop&) = delete;
    virtual ~UiLoop();

    bool IsUiThread() const;

    virtual std::unique_ptr<TimerBackend> CreateTimer(std::function<void()> onTick) = 0;

    // Lets the loop run what is pending (posted calls, hand-overs and, where
    // the implementation has real time, due timers). May be called from inside
    // any handler: what it delivers then runs nested in that handler.
    virtual void ProcessMessages() = 0;

    // Blocks the calling thread. Tests replace it with a recording no-op.
    virtual void Sleep(int ms) = 0;

    // Queues a call for the user-interface thread; callable from any thread.
    void Post(std::function<void()> call);

    // Runs the call on the user-interface thread and blocks until it has run.
    // On the user-interface thread it is a direct call. An exception that
    // escapes the call is re-raised in the calling thread.
    void Synchronize(const std::function<void()>& call);

    // The same for a worker that can be told to stop: once stopping() is true
    // and the call has begun on the user-interface thread, the worker stops
    // waiting for its end. The call may itself be what stops the worker and
    // then waits for it to end, which would otherwise wait for ever. A call
    // that has not begun yet is still waited for: WaitUntil() delivers it.
    // Returns whether the call ran to its end (its exception, if any, is
    // re-raised then).
    bool Synchronize(const std::function<void()>& call, const std::function<bool()>& stopping);

    // Waits until done() is true. On the user-interface thread the pending
    // hand-overs are delivered meanwhile, so that a worker blocked in
    // Synchronize() can finish. Whoever makes done() true, or a waiting
    // worker's stopping() true, must then call NotifyWaiters().
    void WaitUntil(const std::function<bool()>& done);
    // As above, for at most timeout; returns done().
    bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
    void NotifyWaiters();

protected:
    // Something was posted or handed over from another thread: the
    // implementation must get the user-interface thread to deliver it.
    virtual void Wake() = 0;

    // Each runs what is pending at the moment of the call, one item at a time
    // so that a handler may nest further delivery; returns whether any ran.
    bool DeliverHandOvers();
    bool DeliverPosted();
    // Both, until nothing is left (also what the calls run posted meanwhile).
    void DeliverPending();

    // Waits (real time) until something is pending or the time is up.
    void WaitForPending(std::chrono::milliseconds timeout);

private:
    // Shared by the worker and the user-interface thread: a worker that
    // stopped waiting may be gone before its call has returned.
    struct HandOver {
        std::function<void()> call;
        bool started = false;
        bool done = false;
        std::exception_ptr error;
    };

    bool WaitUntilDeadline(const std::function<bool()>& done, const std::chrono::steady_clock::time_point* deadline);

    std::thread::id uiThread_;
    mutable std::mutex mutex_;
    std::condition_variable pendingCv_;  // UI side: something pending or a wait may be over
    std::condition_variable doneCv_;     // worker side: a hand-over has run
    std::deque<std::function<void()>> posted_;
    std::deque<std::shared_ptr<HandOver>> handOvers_;
};

} // namespace platform
