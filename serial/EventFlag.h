#pragma once

#include <condition_variable>
#include <mutex>

namespace serial {

// An event object in the sense of the port's handshakes (no relation to POSIX
// signals): set by one thread, waited for by another. An auto-reset flag is
// consumed by the wait that it ends; a manual-reset one stays set until
// Reset().
class TEventFlag {
public:
    explicit TEventFlag(bool ManualReset = false) : manualReset_(ManualReset) {}
    TEventFlag(const TEventFlag&) = delete;
    TEventFlag& operator=(const TEventFlag&) = delete;

    void Set();
    void Reset();
    // True when the flag was (or became) set within TimeoutMs.
    bool WaitFor(int TimeoutMs);

private:
    const bool manualReset_;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool set_ = false;
};

} // namespace serial
