#include "platform/ui/QtUiLoop.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace platform {

namespace {

class QtTimer : public TimerBackend {
public:
    explicit QtTimer(std::function<void()> onTick)
    {
        // Coarse timers may be 5 % late; the refresh and the odometry assume
        // each tick is one interval after the last.
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [tick = std::move(onTick)] { tick(); });
    }
    void Start(int intervalMs) override
    {
        if (intervalMs > 0)
            timer_.start(intervalMs);
        else
            timer_.stop();
    }
    void Stop() override { timer_.stop(); }

private:
    QTimer timer_;
};

} // namespace

// The shared clock: one single-shot timer re-armed for each step at a fixed
// pace (each step GridMs after the last, however late the one before it
// ran); each timer on it ticks every so many steps. It is re-armed before
// any handler runs, so that a handler which waits in a nested loop (a
// message box) leaves the other timers ticking, as timers of their own
// would; only the waiting timer misses its ticks meanwhile.
class QtUiLoop::TimerGrid {
public:
    using Clock = std::chrono::steady_clock;

    struct Entry {
        std::function<void()> tick;
        int everyTicks = 0;
        // Steps until this timer's next tick; 0 while stopped.
        int countdown = 0;
        // Counts the starts: a timer restarted by a handler of the step in
        // which it fell due counts its interval from the restart, as a
        // QTimer would.
        unsigned starts = 0;
        // Its handler is running (perhaps waiting in a nested loop).
        bool running = false;
        // The last step that ran it.
        std::uint64_t ranAt = 0;
    };

    TimerGrid()
    {
        step_.setSingleShot(true);
        step_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&step_, &QTimer::timeout, [this] { Step(); });
    }

    void Join(const std::shared_ptr<Entry>& Timer, int IntervalMs)
    {
        if (std::find(entries_.begin(), entries_.end(), Timer) == entries_.end())
            entries_.push_back(Timer);
        Timer->everyTicks = IntervalMs / GridMs;
        ++Timer->starts;
        const auto now = Clock::now();
        if (!running_) {
            running_ = true;
            next_ = now + std::chrono::milliseconds(GridMs);
            Arm();
        }
        // Its first tick is the first step a whole interval after now (a
        // millisecond's slack, so that a timer started by a handler, just
        // after the step it runs in, keeps to the steps' exact interval).
        const auto first = now + std::chrono::milliseconds(IntervalMs - 1);
        const auto stepsAfterNext =
            std::max<std::int64_t>(0, (first - next_ + std::chrono::milliseconds(GridMs) - Clock::duration(1)) /
                                          std::chrono::milliseconds(GridMs));
        Timer->countdown = static_cast<int>(stepsAfterNext) + 1;
    }

    void Leave(const std::shared_ptr<Entry>& Timer)
    {
        Timer->countdown = 0;
        std::erase(entries_, Timer);
        if (entries_.empty() && depth_ == 0)
            Halt();
    }

private:
    void Arm()
    {
        using namespace std::chrono;
        // Rounded up: a step is never taken before its time.
        const auto wait = ceil<milliseconds>(next_ - Clock::now());
        step_.start(static_cast<int>(std::max<milliseconds::rep>(wait.count(), 0)));
    }

    void Halt()
    {
        running_ = false;
        step_.stop();
    }

    void Step()
    {
        const auto now = Clock::now();
        next_ += std::chrono::milliseconds(GridMs);
        // Steps missed by a loop that was held up are dropped, as a QTimer
        // drops its missed ticks.
        if (next_ <= now)
            next_ = now + std::chrono::milliseconds(GridMs);
        Arm();
        const std::uint64_t step = ++steps_;
        // A handler may start, stop or destroy any timer, its own included:
        // the ones due are taken first, and each kept alive while it runs.
        // The list's storage is kept from step to step (a nested step takes
        // its own): fifty steps a second need no allocation.
        Due due = std::move(spareDue_);
        due.clear();
        for (const auto& entry : entries_)
            if (entry->countdown > 0 && --entry->countdown == 0) {
                entry->countdown = entry->everyTicks;
                due.emplace_back(entry, entry->starts);
            }
        ++depth_;
        for (const auto& [entry, starts] : due) {
            // Stopped or restarted by an earlier handler of this step, still
            // waiting in its own handler, or run meanwhile by a step taken
            // in a nested loop.
            if (entry->countdown == 0 || entry->starts != starts || entry->running || entry->ranAt > step)
                continue;
            entry->running = true;
            entry->ranAt = step;
            entry->tick();
            entry->running = false;
        }
        --depth_;
        due.clear();
        spareDue_ = std::move(due);
        if (entries_.empty() && depth_ == 0)
            Halt();
    }

    using Due = std::vector<std::pair<std::shared_ptr<Entry>, unsigned>>;
    Due spareDue_;
    QTimer step_;
    Clock::time_point next_;
    bool running_ = false;
    // Steps being taken, nested ones included.
    int depth_ = 0;
    std::uint64_t steps_ = 0;
    std::vector<std::shared_ptr<Entry>> entries_;
};

namespace {

// A timer on the loop's grid where its interval allows, on a timer of its
// own otherwise.
class GridTimer : public TimerBackend {
public:
    using Grid = QtUiLoop::TimerGrid;

    GridTimer(const std::shared_ptr<Grid>& Grid, std::function<void()> onTick)
        : grid_(Grid), entry_(std::make_shared<Grid::Entry>()), own_(onTick)
    {
        entry_->tick = std::move(onTick);
    }
    ~GridTimer() override { LeaveGrid(); }

    void Start(int intervalMs) override
    {
        const auto grid = grid_.lock();
        if (grid && intervalMs > 0 && intervalMs % QtUiLoop::GridMs == 0) {
            own_.Stop();
            grid->Join(entry_, intervalMs);
        } else {
            LeaveGrid();
            own_.Start(intervalMs);
        }
    }
    void Stop() override
    {
        LeaveGrid();
        own_.Stop();
    }

private:
    void LeaveGrid()
    {
        if (const auto grid = grid_.lock())
            grid->Leave(entry_);
    }

    std::weak_ptr<Grid> grid_;
    std::shared_ptr<Grid::Entry> entry_;
    QtTimer own_;
};

} // namespace

QtUiLoop::QtUiLoop() : grid_(std::make_shared<TimerGrid>()), receiver_(std::make_unique<QObject>()) {}

QtUiLoop::~QtUiLoop() = default;

std::unique_ptr<TimerBackend> QtUiLoop::CreateTimer(std::function<void()> onTick)
{
    return std::make_unique<GridTimer>(grid_, std::move(onTick));
}

void QtUiLoop::ProcessMessages()
{
    QCoreApplication::processEvents();
    DeliverPending();
}

void QtUiLoop::Sleep(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void QtUiLoop::Wake()
{
    QMetaObject::invokeMethod(receiver_.get(), [this] { DeliverPending(); }, Qt::QueuedConnection);
}

} // namespace platform
