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

QtUiLoop::QtUiLoop() : receiver_(std::make_unique<QObject>()) {}

QtUiLoop::~QtUiLoop() = default;

std::unique_ptr<TimerBackend> QtUiLoop::CreateTimer(std::function<void()> onTick)
{
    return std::make_unique<QtTimer>(std::move(onTick));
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
