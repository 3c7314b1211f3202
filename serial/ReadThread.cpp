#include "serial/ReadThread.h"

#include "serial/CommPort.h"

#include <algorithm>

namespace serial {

TReadThread::TReadThread(TCustomCommPort& Port_) : TPortThread(Port_)
{
    Start();
}

TReadThread::~TReadThread() = default;

void TReadThread::Execute()
{
    Port.ReadStarted.Set();
    do {
        if (!Port.ReadTrigger.WaitFor(500)) {
            // No wake-up for a while: look anyway, right away.
            Port.ReadTrigger.Set();
            continue;
        }
        if (Port.Stopping.load())
            break;
        platform::SerialQueues queues;
        if (Port.Connected())
            Handle->Queues(queues);
        {
            std::lock_guard lock(Port.InLock);
            const int inCount = Port.InCount.load();
            const int n = std::min(queues.inQue, Port.inBufferSize_ - inCount);
            if (n > 0 && Port.Connected()) {
                int got = 0;
                Handle->Read(Port.InBuffer.get() + inCount, n, got);
                Port.InCount.store(inCount + std::clamp(got, 0, n));
            }
        }
        // Only for an assigned handler: an idle hand-over would stop the
        // reading whenever the user-interface thread is busy.
        if (Port.InCount.load() > 0 && Port.triggerAvailAssigned_.load())
            HandOver([this] { TriggerAvail(); });
    } while (!Port.Stopping.load() && !Terminated());
    Port.ReadStarted.Set();
}

} // namespace serial
