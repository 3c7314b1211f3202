/*
 * Gives the port's worker threads their common view of its device, stop flag and line state.
 */
#include "serial/PortThread.h"

#include "serial/CommPort.h"

namespace serial {

// Handle is copied once, so the port must store its device before creating a thread.
TPortThread::TPortThread(TCustomCommPort& Port_) : TThread(Port_.loop_), Port(Port_), Handle(Port_.Handle.load()) {}

TPortThread::~TPortThread() = default;

void TPortThread::HandOver(const std::function<void()>& Method)
{
    Synchronize(Method, [this] { return Stopping(); });
}

void TPortThread::TriggerAvail()
{
    Port.TriggerAvail();
}

bool TPortThread::Stopping() const
{
    return Port.Stopping.load();
}

bool TPortThread::LineOpen() const
{
    // With fcNone CTS is ignored; any other setting needs CtsOn.
    return Port.Connected() && !Port.Stopping.load() && (Port.CtsOn.load() || Port.FFlowControl.load() == fcNone);
}

} // namespace serial
