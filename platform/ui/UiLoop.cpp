#include "platform/ui/UiLoop.h"

#include <chrono>

namespace platform {

TimerBackend::~TimerBackend() = default;

UiLoop::UiLoop() : uiThread_(std::this_thread::get_id()) {}

UiLoop::~UiLoop() = default;

bool UiLoop::isUiThread() const
{
    return std::this_thread::get_id() == uiThread_;
}

void UiLoop::post(std::function<void()> call)
{
    {
        std::lock_guard lock(mutex_);
        posted_.push_back(std::move(call));
    }
    pendingCv_.notify_all();
    wake();
}

void UiLoop::synchronize(const std::function<void()>& call)
{
    synchronize(call, {});
}

bool UiLoop::synchronize(const std::function<void()>& call, const std::function<bool()>& stopping)
{
    if (isUiThread()) {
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
    wake();
    std::exception_ptr error;
    {
        std::unique_lock lock(mutex_);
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

bool UiLoop::deliverHandOvers()
{
    bool any = false;
    for (;;) {
        std::shared_ptr<HandOver> next;
        {
            std::lock_guard lock(mutex_);
            if (handOvers_.empty())
                return any;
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
        doneCv_.notify_all();
    }
}

bool UiLoop::deliverPosted()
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
            if (posted_.empty())
                break;
            call = std::move(posted_.front());
            posted_.pop_front();
        }
        any = true;
        call();
    }
    return any;
}

void UiLoop::deliverPending()
{
    while (deliverHandOvers() | deliverPosted()) {
    }
}

void UiLoop::waitForPending(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(mutex_);
    pendingCv_.wait_for(lock, timeout, [&] { return !posted_.empty() || !handOvers_.empty(); });
}

void UiLoop::waitUntil(const std::function<bool()>& done)
{
    waitUntilDeadline(done, nullptr);
}

bool UiLoop::waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    return waitUntilDeadline(done, &deadline);
}

bool UiLoop::waitUntilDeadline(const std::function<bool()>& done, const std::chrono::steady_clock::time_point* deadline)
{
    const bool ui = isUiThread();
    for (;;) {
        if (ui)
            deliverHandOvers();
        std::unique_lock lock(mutex_);
        if (done())
            return true;
        const auto ready = [&] { return (ui && !handOvers_.empty()) || done(); };
        if (!deadline)
            pendingCv_.wait(lock, ready);
        else if (!pendingCv_.wait_until(lock, *deadline, ready))
            return false;
    }
}

void UiLoop::notifyWaiters()
{
    {
        // Taking the lock orders this notification after any waiter's check.
        std::lock_guard lock(mutex_);
    }
    pendingCv_.notify_all();
    doneCv_.notify_all();
}

} // namespace platform
