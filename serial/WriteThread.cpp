#include "serial/WriteThread.h"

#include "serial/CommPort.h"

#include <algorithm>

namespace serial {

TWriteThread::TWriteThread(TCustomCommPort& Port_) : TPortThread(Port_)
{
    Start();
}

TWriteThread::~TWriteThread() = default;

void TWriteThread::Execute()
{
    Port.WriteStarted.Set();
    do {
        // Also with nothing to write while the driver held something at the
        // last look: refresh frames are refused on what it held, and must not
        // stay refused on a stale figure.
        if (Port.OutCount.load() > 0 || Port.DriverQueued.load() > 0) {
            int n = 0;
            {
                std::lock_guard lock(Port.OutLock);
                platform::SerialQueues queues;
                if (Handle->Queues(queues) != 0)
                    queues.outQue = 0;
                const int driverQueued = std::max(queues.outQue, 0);
                Port.DriverQueued.store(driverQueued);
                const int outCount = Port.OutCount.load();
                n = std::min({outCount, Port.OutBufferSize - driverQueued,
                              Port.FPassAllowance.load() - driverQueued});
                // A frame longer than a whole pass (at the slowest rates)
                // goes once the driver holds nothing.
                if (n < outCount)
                    n = Port.WholeFramesWithin(n, driverQueued == 0);
                if (!Port.Connected() || Port.Stopping.load() ||
                    !(Port.CtsOn.load() || Port.FFlowControl.load() == fcNone))
                    n = 0;
                // Closing looks at it under this lock, to know what is still
                // to go out.
                Port.WriteInProgress.store(std::max(n, 0));
            }
            if (n > 0) {
                // The lock is not held while the device takes the bytes: a
                // line that flow control holds would otherwise stop every
                // PutChar, and with it the user-interface thread. Nothing
                // else moves the first n bytes, PutBlock only appends.
                int written = 0;
                Handle->Write(Port.OutBuffer.get(), n, written);
                std::lock_guard lock(Port.OutLock);
                // What the driver took is on its way even when the write then
                // failed; offering it again would send it twice and break the
                // framing of everything after it.
                Port.RemoveWritten(written);
                Port.WriteInProgress.store(0);
                // Held by the driver until the next pass asks it again: the
                // backlog that refresh frames are measured against must not
                // lose them in between.
                Port.DriverQueued.store(Port.DriverQueued.load() + std::max(written, 0));
            }
            if (Port.Stopping.load())
                break;
        }
        // The batching pause; closing and Flush end it at once.
        Port.WriteWake.WaitFor(100);
    } while (!Port.Stopping.load() && !Terminated());
    Port.WriteStarted.Set();
}

} // namespace serial
