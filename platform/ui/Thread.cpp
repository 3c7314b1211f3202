#include "platform/ui/Thread.h"

namespace platform {

TThread::TThread(UiLoop& loop) : loop_(loop) {}

TThread::~TThread()
{
    if (thread_.joinable()) {
        Terminate();
        WaitFor();
    }
}

void TThread::Start()
{
    thread_ = std::thread([this] { run(); });
}

void TThread::run()
{
    try {
        Execute();
    } catch (...) {
        // As with any thread class of this kind: the exception ends the
        // thread and is kept for whoever asks, the process goes on.
        fatal_ = std::current_exception();
    }
    finished_ = true;
    loop_.notifyWaiters();
}

void TThread::WaitFor()
{
    if (!thread_.joinable())
        return;
    loop_.waitUntil([this] { return finished_.load(); });
    thread_.join();
}

void TThread::Synchronize(const std::function<void()>& method)
{
    loop_.synchronize(method);
}

bool TThread::Synchronize(const std::function<void()>& method, const std::function<bool()>& stopping)
{
    return loop_.synchronize(method, stopping);
}

} // namespace platform
