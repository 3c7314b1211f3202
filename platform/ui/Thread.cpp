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
    thread_ = std::thread([this] { Run(); });
}

void TThread::Run()
{
    try {
        Execute();
    } catch (...) {
        // As with any thread class of this kind: the exception ends the
        // thread and is kept for whoever asks, the process goes on.
        fatal_ = std::current_exception();
    }
    state_->finished = true;
    loop_.NotifyWaiters();
}

void TThread::WaitFor()
{
    if (!thread_.joinable())
        return;
    const std::shared_ptr<State> state = state_;
    const LifeWatch life = Life();
    loop_.WaitUntil([&state] { return state->finished.load(); });
    // A call delivered during the wait may have freed this object, or waited
    // for the thread itself.
    if (!life.Alive() || !thread_.joinable())
        return;
    thread_.join();
}

void TThread::Synchronize(const std::function<void()>& method)
{
    loop_.Synchronize(method);
}

bool TThread::Synchronize(const std::function<void()>& method, const std::function<bool()>& stopping)
{
    return loop_.Synchronize(method, stopping);
}

} // namespace platform
