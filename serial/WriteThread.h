#pragma once

#include "platform/serial/SerialDevice.h"
#include "platform/ui/Thread.h"

namespace serial {

class TCustomCommPort;

// Hands what waits in the port's output buffer to the device, in one write
// per 100 ms pass.
class TWriteThread final : public platform::TThread {
public:
    explicit TWriteThread(TCustomCommPort& Port);
    ~TWriteThread() override;

protected:
    void Execute() override;

private:
    platform::SerialDevice* Handle;
    TCustomCommPort& Port;
};

} // namespace serial
