#pragma once

#include "serial/PortThread.h"

namespace serial {

// Moves what the device has received into the port's input buffer whenever
// the status thread wakes it, and at least every 500 ms.
class TReadThread final : public TPortThread {
public:
    explicit TReadThread(TCustomCommPort& Port);
    ~TReadThread() override;

protected:
    void Execute() override;
};

} // namespace serial
