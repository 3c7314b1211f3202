#include "platform/ui/QtUiLoop.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>

#include <chrono>
#include <thread>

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

// One precise timer at GridMs, running while any timer on it runs; each
// timer ticks every so many of its steps.
class QtUiLoop::TimerGrid {
public:
    struct Entry {
        std::function<void()> tick;
        int everyTicks = 0;
        // Steps until this timer's next tick; 0 while stopped.
        int countdown = 0;
        // Counts the starts: a timer restarted by a handler of the step in
        // which it fell due counts its interval from the restart, as a
        // QTimer would.
        unsigned starts = 0;
    };

    TimerGrid()
    {
        // Each step one GridMs after the last, as the refresh needs.
        step_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&step_, &QTimer::timeout, [this] { Step(); });
    }

    void Join(const std::shared_ptr<Entry>& Timer, int IntervalMs)
    {
        if (std::find(entries_.begin(), entries_.end(), Timer) == entries_.end())
            entries_.push_back(Timer);
        Timer->everyTicks = IntervalMs / GridMs;
        ++Timer->starts;
        const bool running = step_.isActive();
        // Never early: a timer started between two steps has its first tick
        // at the step after a whole interval.
        Timer->countdown = Timer->everyTicks + (running && !inStep_ ? 1 : 0);
        if (!running)
            step_.start(GridMs);
    }

    void Leave(const std::shared_ptr<Entry>& Timer)
    {
        Timer->countdown = 0;
        std::erase(entries_, Timer);
        if (entries_.empty() && !inStep_)
            step_.stop();
    }

private:
    void Step()
    {
        // A handler may start, stop or destroy any timer, its own included:
        // the ones due are taken first, and each kept alive while it runs.
        std::vector<std::pair<std::shared_ptr<Entry>, unsigned>> due;
        for (const auto& entry : entries_)
            if (entry->countdown > 0 && --entry->countdown == 0) {
                entry->countdown = entry->everyTicks;
                due.emplace_back(entry, entry->starts);
            }
        inStep_ = true;
        for (const auto& [entry, starts] : due) {
            // Stopped or restarted by an earlier handler of this step.
            if (entry->countdown == 0 || entry->starts != starts)
                continue;
            entry->tick();
        }
        inStep_ = false;
        if (entries_.empty())
            step_.stop();
    }

    QTimer step_;
    std::vector<std::shared_ptr<Entry>> entries_;
    bool inStep_ = false;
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
