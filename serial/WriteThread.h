#pragma once

#include "serial/PortThread.h"

namespace serial {

class TEventFlag;
class TOutputQueue;

// Hands what waits in the port's output queue to the device, in one write
// per 100 ms pass; idle while there is nothing to hand over.
class TWriteThread final : public TPortThread {
public:
    // Started is set once the thread runs and again when it ends.
    TWriteThread(TCustomCommPort& Port, TOutputQueue& Queue, TEventFlag& Started);
    ~TWriteThread() override;

protected:
    void Execute() override;

private:
    TOutputQueue& queue_;
    TEventFlag& started_;
};

} // namespace serial
