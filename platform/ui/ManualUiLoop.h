#pragma once

#include "platform/ui/UiLoop.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace platform {

// Deterministic user-interface loop for tests: virtual time that moves only
// when a test calls Advance(). Timers fire in the order they fall due (ties in
// creation order); posted calls and hand-overs are delivered before every
// timer tick and at the end of each advance. Nothing sleeps for real.
class ManualUiLoop : public UiLoop {
public:
    ManualUiLoop();
    ~ManualUiLoop() override;

    std::unique_ptr<TimerBackend> CreateTimer(std::function<void()> onTick) override;
    void ProcessMessages() override;
    void Sleep(int ms) override;

    // Moves virtual time forward by ms, firing every timer that falls due.
    void Advance(int ms);
    std::int64_t Now() const { return now_; }

    // Blocking sleeps that were asked for, in order (none really happened).
    const std::vector<int>& Sleeps() const { return sleeps_; }

    // For tests with real worker threads: delivers posted calls and
    // hand-overs until pred() holds or realTimeout has passed (virtual time
    // does not move). Returns pred().
    bool PumpUntil(const std::function<bool()>& pred,
                   std::chrono::milliseconds realTimeout = std::chrono::seconds(10));

    // Number of timers currently running.
    int ActiveTimers() const;

private:
    class Timer;
    struct Entry {
        std::function<void()> onTick;
        int interval = 0;
        bool running = false;
        std::int64_t due = 0;
    };

    void Wake() override {}

    std::int64_t now_ = 0;
    std::uint64_t nextId_ = 0;
    std::map<std::uint64_t, Entry> timers_;  // by creation order
    std::vector<int> sleeps_;
};

} // namespace platform
