#pragma once

#include "platform/Object.h"
#include "platform/ui/UiLoop.h"

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <thread>

namespace platform {

// Base of worker threads. A derived class calls Start() as the last step of
// its own constructor, so Execute() never sees a half-built object.
class TThread : public TObject {
public:
    explicit TThread(UiLoop& loop);
    // Waits for the thread if it is still running.
    ~TThread() override;

    void Terminate() { terminated_ = true; }
    bool Terminated() const { return terminated_; }
    bool Finished() const { return state_->finished; }

    // Waits until Execute() has returned. On the user-interface thread the
    // hand-overs that become pending meanwhile are delivered. One of them
    // may free this thread object (its destructor then waits for the thread
    // itself): WaitFor() then returns without touching the object again.
    void WaitFor();

    // The exception that ended Execute(), if any.
    std::exception_ptr FatalException() const { return fatal_; }

protected:
    void Start();
    virtual void Execute() = 0;
    // Runs method on the user-interface thread and waits for it.
    void Synchronize(const std::function<void()>& method);
    // The same, but once stopping() is true the thread no longer waits for a
    // method that has begun (UiLoop::Synchronize); false when it left early.
    bool Synchronize(const std::function<void()>& method, const std::function<bool()>& stopping);
    UiLoop& Loop() { return loop_; }

private:
    void Run();

    // Shared with a WaitFor() in progress, whose wait outlives the object
    // when a call delivered meanwhile frees it.
    struct State {
        std::atomic<bool> finished{false};
    };

    UiLoop& loop_;
    std::atomic<bool> terminated_{false};
    const std::shared_ptr<State> state_ = std::make_shared<State>();
    std::exception_ptr fatal_;
    std::thread thread_;
};

} // namespace platform
