#pragma once

#include "serial/CommPort.h"
#include "serial/PortThread.h"

#include <cstdint>
#include <functional>

namespace serial {

// Waits for the line's communication events, keeps the port's line-state
// flags, wakes the read thread and hands the events to the user-interface
// thread.
class TStatusThread final : public TPortThread {
public:
    // Events (the port's MonitorEvents) is taken and not used: the device's
    // event mask is fixed by the port.
    TStatusThread(TCustomCommPort& Port, TC32EventType Events);
    ~TStatusThread() override;

    // Raises the port's OnDTRSignal on the user-interface thread (a direct
    // call when made there).
    void DTRSignal();

protected:
    void Execute() override;

private:
    void CommEvent();
    // Some event of EventMask has a handler. Without one the hand-over is
    // skipped: it would wake the user-interface thread for nothing and hold
    // this thread until that thread got round to it.
    bool Handled() const;
    bool ReadModemStatus(bool WithRing);

    std::uint32_t EventMask = 0;
    std::function<void(platform::TObject* Sender, std::uint32_t Mask)> OnCommEvent;
};

} // namespace serial
