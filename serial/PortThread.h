#pragma once

#include "platform/serial/SerialDevice.h"
#include "platform/ui/Thread.h"

#include <functional>

namespace serial {

class TCustomCommPort;

// Base of the port's three worker threads: the port they serve, the device
// it had when they were started, and their way to the user-interface thread.
class TPortThread : public platform::TThread {
protected:
    explicit TPortThread(TCustomCommPort& Port);
    ~TPortThread() override;

    // Runs Method on the user-interface thread and waits for it. A handler
    // that closes or frees the port waits for this thread to end: once the
    // port is stopping, the thread stops waiting for the handler.
    void HandOver(const std::function<void()>& Method);
    // The port's OnTriggerAvail, as a hand-over runs it.
    void TriggerAvail();
    // The port is closing or being freed: the thread is to end.
    bool Stopping() const;
    // Bytes may go to the line now: connected, not stopping, and CTS high
    // unless the line has no flow control.
    bool LineOpen() const;

    TCustomCommPort& Port;
    platform::SerialDevice* const Handle;
};

} // namespace serial
