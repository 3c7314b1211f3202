#pragma once

#include <condition_variable>
#include <mutex>

namespace serial {

// An event object in the sense of the port's handshakes: set by one thread,
// waited for by another. An auto-reset signal is consumed by the wait that
// it ends; a manual-reset one stays set until Reset().
class TSignal {
public:
    explicit TSignal(bool ManualReset = false) : manualReset_(ManualReset) {}
    TSignal(const TSignal&) = delete;
    TSignal& operator=(const TSignal&) = delete;

    void Set();
    void Reset();
    // True when the signal was (or became) set within TimeoutMs.
    bool WaitFor(int TimeoutMs);

private:
    const bool manualReset_;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool set_ = false;
};

} // namespace serial
