/*
 * Runs timers on a virtual clock. Each timer's state lives in timers_ under its creation number,
 * and the Timer handed to the caller only edits that entry and erases it when destroyed, so the
 * loop must outlive its timers. Advance jumps now_ from one due time to the next, while PumpUntil
 * waits in real time and leaves now_ alone.
 */
#include "platform/ui/ManualUiLoop.h"

#include <limits>

namespace platform {

class ManualUiLoop::Timer : public TimerBackend {
public:
    Timer(ManualUiLoop& loop, std::uint64_t id) : loop_(loop), id_(id) {}
    ~Timer() override { loop_.timers_.erase(id_); }

    void Start(int intervalMs) override
    {
        Entry& e = loop_.timers_.at(id_);
        e.interval = intervalMs;
        // A timer with no interval never fires.
        e.running = intervalMs > 0;
        e.due = loop_.now_ + intervalMs;
    }
    void Stop() override { loop_.timers_.at(id_).running = false; }

private:
    ManualUiLoop& loop_;
    std::uint64_t id_;
};

ManualUiLoop::ManualUiLoop() = default;
ManualUiLoop::~ManualUiLoop() = default;

std::unique_ptr<TimerBackend> ManualUiLoop::CreateTimer(std::function<void()> onTick)
{
    const std::uint64_t id = nextId_++;
    timers_[id].onTick = std::move(onTick);
    return std::make_unique<Timer>(*this, id);
}

void ManualUiLoop::ProcessMessages()
{
    DeliverPending();
}

void ManualUiLoop::Sleep(int ms)
{
    sleeps_.push_back(ms);
}

void ManualUiLoop::Advance(int ms)
{
    const std::int64_t target = now_ + ms;
    for (;;) {
        DeliverPending();
        std::uint64_t nextId = 0;
        std::int64_t nextDue = std::numeric_limits<std::int64_t>::max();
        for (const auto& [id, e] : timers_) {
            // The map runs in ascending id and the comparison is strict, so the older timer wins a
            // tie.
            if (e.running && e.due <= target && e.due < nextDue) {
                nextDue = e.due;
                nextId = id;
            }
        }
        if (nextDue == std::numeric_limits<std::int64_t>::max())
            break;
        now_ = nextDue;
        Entry& e = timers_.at(nextId);
        // Moved on before the tick, so that a Stop, Start or destruction in the handler has the
        // last word. With an interval of 20 started at 0, Advance(50) ticks at 20 and 40 and
        // leaves 60 due.
        e.due += e.interval;
        // Copy: the handler may destroy its own timer.
        std::function<void()> tick = e.onTick;
        tick();
    }
    now_ = target;
    DeliverPending();
}

bool ManualUiLoop::PumpUntil(const std::function<bool()>& pred, std::chrono::milliseconds realTimeout)
{
    const auto deadline = std::chrono::steady_clock::now() + realTimeout;
    for (;;) {
        DeliverPending();
        if (pred())
            return true;
        const auto left = deadline - std::chrono::steady_clock::now();
        // One last look, for a condition met just as the time ran out.
        if (left <= std::chrono::steady_clock::duration::zero())
            return pred();
        // Wake at least every few milliseconds: pred() may depend on a worker
        // that notifies nobody.
        WaitForPending(std::min<std::chrono::milliseconds>(
            std::chrono::duration_cast<std::chrono::milliseconds>(left) + std::chrono::milliseconds(1),
            std::chrono::milliseconds(5)));
    }
}

int ManualUiLoop::ActiveTimers() const
{
    int n = 0;
    for (const auto& [id, e] : timers_)
        n += e.running ? 1 : 0;
    return n;
}

} // namespace platform
