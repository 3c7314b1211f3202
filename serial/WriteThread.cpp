#include "serial/WriteThread.h"

#include "serial/EventFlag.h"
#include "serial/OutputQueue.h"

#include <algorithm>

namespace serial {

TWriteThread::TWriteThread(TCustomCommPort& Port_, TOutputQueue& Queue, TEventFlag& Started)
    : TPortThread(Port_), queue_(Queue), started_(Started)
{
    Start();
}

TWriteThread::~TWriteThread() = default;

void TWriteThread::Execute()
{
    started_.Set();
    do {
        // Also with nothing to write while the driver held something at the
        // last look: refresh frames are refused on what it held, and must not
        // stay refused on a stale figure.
        if (queue_.Count() > 0 || queue_.DriverQueued() > 0) {
            // A device that cannot tell what it holds (a pseudo-terminal
            // always says 0) is not asked ten times a second.
            platform::SerialQueues queues;
            if (!Handle->ReportsOutputQueue() || Handle->Queues(queues) != 0)
                queues.outQue = 0;
            const auto pass = queue_.TakePass(std::max(queues.outQue, 0), LineOpen());
            if (!pass.empty()) {
                // The queue's lock is not held while the device takes the
                // bytes: a line that flow control holds would otherwise stop
                // every PutChar, and with it the user-interface thread.
                // Nothing else moves the bytes of the pass, the port only
                // appends.
                int written = 0;
                Handle->Write(pass.data(), static_cast<int>(pass.size()), written);
                // What the driver took is on its way even when the write then
                // failed; offering it again would send it twice and break the
                // framing of everything after it.
                queue_.Written(written);
            }
            if (Stopping())
                break;
        }
        // The batching pause; closing and Flush end it at once.
        queue_.Pause();
    } while (!Stopping() && !Terminated());
    started_.Set();
}

} // namespace serial
