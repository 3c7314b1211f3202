/*
 * Brings calls from other threads to the user-interface thread through two queues under one mutex:
 * posted calls, which no one waits for, and hand-overs, whose sender blocks on doneCv_. Senders
 * queue an item, signal pendingCv_ and call Wake(); delivery then takes items out one by one and
 * runs them with the mutex released. WaitUntil() on the user-interface thread delivers hand-overs
 * but leaves posted calls queued.
 */
#include "platform/ui/UiLoop.h"

#include <chrono>

namespace platform {

TimerBackend::~TimerBackend() = default;

UiLoop::UiLoop() : uiThread_(std::this_thread::get_id()) {}

UiLoop::~UiLoop() = default;

bool UiLoop::IsUiThread() const
{
    return std::this_thread::get_id() == uiThread_;
}

void UiLoop::Post(std::function<void()> call)
{
    {
        std::lock_guard lock(mutex_);
        posted_.push_back(std::move(call));
    }
    pendingCv_.notify_all();
    Wake();
}

void UiLoop::Synchronize(const std::function<void()>& call)
{
    Synchronize(call, {});
}

bool UiLoop::Synchronize(const std::function<void()>& call, const std::function<bool()>& stopping)
{
    // Queuing here would deadlock: this thread would wait for a delivery only it can make.
    if (IsUiThread()) {
        call();
        return true;
    }
    auto handOver = std::make_shared<HandOver>();
    handOver->call = call;
    {
        std::lock_guard lock(mutex_);
        handOvers_.push_back(handOver);
    }
    pendingCv_.notify_all();
    Wake();
    std::exception_ptr error;
    {
        std::unique_lock lock(mutex_);
        // stopping() runs with mutex_ held, so it must not post or hand over calls itself.
        doneCv_.wait(lock, [&] { return handOver->done || (handOver->started && stopping && stopping()); });
        if (!handOver->done)
            return false;
        // Taken out, not copied: this thread alone then holds the exception
        // and frees it, whoever lets go of the hand-over last.
        error = std::move(handOver->error);
    }
    if (error)
        std::rethrow_exception(error);
    return true;
}

bool UiLoop::DeliverHandOvers()
{
    bool any = false;
    for (;;) {
        std::shared_ptr<HandOver> next;
        {
            std::lock_guard lock(mutex_);
            if (handOvers_.empty())
                return any;
            // Taken out before it runs, so a delivery nested in the call cannot run it twice.
            next = handOvers_.front();
            handOvers_.pop_front();
            next->started = true;
        }
        any = true;
        std::exception_ptr error;
        try {
            next->call();
        } catch (...) {
            error = std::current_exception();
        }
        {
            std::lock_guard lock(mutex_);
            // Moved, not copied: the worker takes it from here (a worker
            // that left early never sees it).
            next->error = std::move(error);
            next->done = true;
        }
        // Workers share doneCv_, so all are woken and each checks its own hand-over.
        doneCv_.notify_all();
    }
}

bool UiLoop::DeliverPosted()
{
    bool any = false;
    // Only what is queued now: a call that posts again runs on the next round,
    // so a handler that keeps re-posting cannot starve the loop.
    std::size_t count;
    {
        std::lock_guard lock(mutex_);
        count = posted_.size();
    }
    for (; count > 0; --count) {
        std::function<void()> call;
        {
            std::lock_guard lock(mutex_);
            // A nested delivery may have taken the rest: with count 3, the first call can itself
            // deliver the other two.
            if (posted_.empty())
                break;
            call = std::move(posted_.front());
            posted_.pop_front();
        }
        any = true;
        // An exception passes to the caller and leaves the remaining calls queued.
        call();
    }
    return any;
}

void UiLoop::DeliverPending()
{
    // The single | runs both queues each round; || would skip posted calls whenever a hand-over
    // ran.
    while (DeliverHandOvers() | DeliverPosted()) {
    }
}

void UiLoop::WaitForPending(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(mutex_);
    pendingCv_.wait_for(lock, timeout, [&] { return !posted_.empty() || !handOvers_.empty(); });
}

void UiLoop::WaitUntil(const std::function<bool()>& done)
{
    WaitUntilDeadline(done, nullptr);
}

bool UiLoop::WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    // Fixed once, so wake-ups for hand-overs do not extend the timeout.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    return WaitUntilDeadline(done, &deadline);
}

bool UiLoop::WaitUntilDeadline(const std::function<bool()>& done, const std::chrono::steady_clock::time_point* deadline)
{
    const bool ui = IsUiThread();
    for (;;) {
        if (ui)
            DeliverHandOvers();
        std::unique_lock lock(mutex_);
        if (done())
            return true;
        // Evaluated under mutex_, like the check above. Only the user-interface thread wakes for
        // hand-overs, as other threads cannot deliver them.
        const auto ready = [&] { return (ui && !handOvers_.empty()) || done(); };
        if (!deadline)
            pendingCv_.wait(lock, ready);
        else if (!pendingCv_.wait_until(lock, *deadline, ready))
            return false;
    }
}

void UiLoop::NotifyWaiters()
{
    {
        // Taking the lock orders this notification after any waiter's check.
        std::lock_guard lock(mutex_);
    }
    // WaitUntil() sleeps on pendingCv_, a worker in Synchronize() on doneCv_; either condition may
    // have changed.
    pendingCv_.notify_all();
    doneCv_.notify_all();
}

} // namespace platform
