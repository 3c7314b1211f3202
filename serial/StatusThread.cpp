#include "serial/StatusThread.h"

#include <cerrno>

namespace serial {

namespace {

// The first dispatch after starting: the modem lines as they are now.
constexpr std::uint32_t kFirstDispatchMask =
    platform::EV_CTS | platform::EV_DSR | platform::EV_RLSD | platform::EV_RING;
// Events after which the modem lines are read again.
constexpr std::uint32_t kModemEvents =
    platform::EV_CTS | platform::EV_DSR | platform::EV_RLSD | platform::EV_ERR | platform::EV_RING;

} // namespace

TStatusThread::TStatusThread(TCustomCommPort& Port_, TC32EventType /*Events*/) : TPortThread(Port_)
{
    OnCommEvent = [this](platform::TObject* Sender, std::uint32_t Mask) { Port.DispatchCommEvents(Sender, Mask); };
    Start();
}

TStatusThread::~TStatusThread() = default;

void TStatusThread::CommEvent()
{
    // The handler may end this thread and free it.
    platform::Raise(OnCommEvent, this, EventMask);
}

bool TStatusThread::Handled() const
{
    return (EventMask & Port.lineEventsAssigned_.load()) != 0;
}

void TStatusThread::DTRSignal()
{
    HandOver([this] { platform::Raise(Port.OnDTRSignal, &Port); });
}

bool TStatusThread::ReadModemStatus(bool WithRing)
{
    std::uint32_t bits = 0;
    if (Handle->ModemStatus(bits) != 0)
        return false;
    Port.CtsOn.store((bits & platform::MS_CTS_ON) != 0);
    Port.DsrOn.store((bits & platform::MS_DSR_ON) != 0);
    if (WithRing)
        Port.RingOn.store((bits & platform::MS_RING_ON) != 0);
    Port.RlsdOn.store((bits & platform::MS_RLSD_ON) != 0);
    return true;
}

void TStatusThread::Execute()
{
    const bool firstDispatch = Port.Connected() && ReadModemStatus(true);
    if (firstDispatch)
        EventMask = kFirstDispatchMask;
    // The line-state flags are in place: the opening may go on. The first
    // dispatch is handed over only now, so that it reaches the user-interface
    // thread after the opening there has finished instead of holding it up.
    Port.StatusStarted.Set();
    if (firstDispatch && Handled())
        HandOver([this] { CommEvent(); });

    while (!Port.Stopping.load()) {
        const int result = Handle->PollEvent(EventMask);
        bool ok = result == 0;
        // Waiting a moment before taking up a pending wait gathers the events
        // of that moment into one dispatch.
        if (!ok)
            Port.stopFlag_.WaitFor(100);
        if (Port.Stopping.load())
            break;
        int waited = result;
        if (!ok && result == EAGAIN) {
            waited = Handle->WaitEvent(EventMask);
            ok = waited == 0;
        }
        // A device that hung up fails every wait with EIO from then on.
        if (waited == EIO)
            Port.lineLost_.store(true);
        if (Port.Stopping.load())
            break;
        if (ok) {
            if (Port.Connected())
                Port.ReadTrigger.Set();
            if (Port.InCount.load() > 0 && Port.triggerAvailAssigned_.load())
                HandOver([this] { TriggerAvail(); });
        }
        if (ok && (EventMask & kModemEvents) != 0)
            ReadModemStatus(false);
        if (ok && Handled())
            HandOver([this] { CommEvent(); });
        if (Port.Stopping.load() || Terminated())
            break;
    }
    Port.StatusStarted.Set();
}

} // namespace serial
