#pragma once

#include "platform/serial/SerialDevice.h"
#include "platform/ui/Thread.h"

#include <functional>

namespace serial {

class TCustomCommPort;

// Moves what the device has received into the port's input buffer whenever
// the status thread wakes it, and at least every 500 ms.
class TReadThread final : public platform::TThread {
public:
    explicit TReadThread(TCustomCommPort& Port);
    ~TReadThread() override;

protected:
    void Execute() override;

private:
    void HandOver(const std::function<void()>& Method);
    void TriggerAvail();

    platform::SerialDevice* Handle;
    TCustomCommPort& Port;
};

} // namespace serial
