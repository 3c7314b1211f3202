#pragma once

#include "serial/PortThread.h"

namespace serial {

// Hands what waits in the port's output buffer to the device, in one write
// per 100 ms pass.
class TWriteThread final : public TPortThread {
public:
    explicit TWriteThread(TCustomCommPort& Port);
    ~TWriteThread() override;

protected:
    void Execute() override;
};

} // namespace serial
