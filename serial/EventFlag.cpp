/*
 * The state is kept under a mutex, so a Set made before WaitFor still counts.
 */
#include "serial/EventFlag.h"

#include <chrono>

namespace serial {

void TEventFlag::Set()
{
    {
        std::lock_guard lock(mutex_);
        set_ = true;
    }
    cv_.notify_all();
}

void TEventFlag::Reset()
{
    std::lock_guard lock(mutex_);
    set_ = false;
}

bool TEventFlag::WaitFor(int TimeoutMs)
{
    std::unique_lock lock(mutex_);
    if (!cv_.wait_for(lock, std::chrono::milliseconds(TimeoutMs), [this] { return set_; }))
        return false;
    // Cleared under the lock, so one Set ends one auto-reset wait though all waiters wake.
    if (!manualReset_)
        set_ = false;
    return true;
}

} // namespace serial
