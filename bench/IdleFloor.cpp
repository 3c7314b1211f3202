// The floor the console's idle cost is measured against: a bare Qt 6
// program with what the running console has besides its own work, and
// nothing else. Two empty windows of the console's two windows' sizes; the
// console's periodic timers (each motor's 20 ms refresh, the 100 ms
// odometry, status and drawing timers) with empty handlers; and three worker
// threads that wake as an idle open serial port's do (write pass every
// 100 ms, read step every 500 ms, line-status wait every 100 ms).
//
// It writes one line to standard output at its first 20 ms tick (the
// moment the console would put its first frame on the line) and ends
// cleanly on SIGTERM, so that start-up and close can be compared too.
#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

int quitFd = -1;

void OnTerm(int)
{
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t w = ::write(quitFd, &one, sizeof one);
}

// A worker that wakes every Period and does nothing, until stopped.
class IdleWorker {
public:
    explicit IdleWorker(std::chrono::milliseconds Period)
        : thread_([this, Period] {
              std::unique_lock<std::mutex> lock(mutex_);
              while (!stop_)
                  wake_.wait_for(lock, Period);
          })
    {
    }
    ~IdleWorker()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread thread_;
};

} // namespace

int main(int argc, char** argv)
{
    quitFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    std::signal(SIGTERM, OnTerm);
    QApplication app(argc, argv);
    QApplication::setStyle(QStringLiteral("Windows"));

    QSocketNotifier quit(quitFd, QSocketNotifier::Read);
    QObject::connect(&quit, &QSocketNotifier::activated, &app, &QApplication::quit);

    QWidget main;
    main.resize(642, 529);
    main.show();
    QWidget position;
    position.resize(595, 490);
    position.show();

    std::vector<QTimer*> timers;
    for (int interval : {20, 20, 100, 100, 100}) {
        auto* t = new QTimer(&app);
        t->setInterval(interval);
        QObject::connect(t, &QTimer::timeout, [] {});
        t->start();
        timers.push_back(t);
    }
    QObject::connect(timers[0], &QTimer::timeout, [] {
        static bool first = true;
        if (first) {
            first = false;
            std::printf("tick\n");
            std::fflush(stdout);
        }
    });

    int status = 0;
    {
        IdleWorker write(std::chrono::milliseconds(100));
        IdleWorker read(std::chrono::milliseconds(500));
        IdleWorker lineStatus(std::chrono::milliseconds(100));
        status = QApplication::exec();
    }
    return status;
}
