#include "serial/PortThread.h"

#include "serial/CommPort.h"

namespace serial {

TPortThread::TPortThread(TCustomCommPort& Port_) : TThread(Port_.Loop), Port(Port_), Handle(Port_.Handle.load()) {}

TPortThread::~TPortThread() = default;

void TPortThread::HandOver(const std::function<void()>& Method)
{
    Synchronize(Method, [this] { return Port.Stopping.load(); });
}

void TPortThread::TriggerAvail()
{
    Port.TriggerAvail();
}

} // namespace serial
