#include "serial/CommPort.h"

#include "platform/serial/LineRates.h"
#include "serial/ReadThread.h"
#include "serial/StatusThread.h"
#include "serial/WriteThread.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace serial {

namespace {

// Every event but EV_RXFLAG; MonitorEvents does not change it.
constexpr std::uint32_t kDeviceEventMask = platform::EV_RXCHAR | platform::EV_TXEMPTY | platform::EV_CTS |
                                           platform::EV_DSR | platform::EV_RLSD | platform::EV_BREAK |
                                           platform::EV_ERR | platform::EV_RING;

// How long the opening waits for each worker to report that it runs. The
// workers report as their first act, so the limit only guards against a
// thread that cannot start at all.
constexpr int kStartedTimeoutMs = 1000;

// What closing allows the line beyond the time its bytes need at the rate:
// drivers and USB adapters pass bytes on in chunks and report them late.
constexpr int kSendingMarginMs = 500;
// How often closing looks at the driver's queue while the line sends.
constexpr std::chrono::milliseconds kSendingPoll{10};

// The longest Flush waits, whatever is queued.
constexpr std::chrono::milliseconds kFlushLimit{3000};

// A write that the device has been taking for this long has met a line that
// takes no bytes: passes are at most a second of the line, and a driver
// with room takes them at once.
constexpr std::chrono::milliseconds kStalledAfter{2000};

} // namespace

int BaudRateValue(TBaudRate Rate)
{
    const auto rates = platform::PortLineRates();
    const auto index = static_cast<std::size_t>(Rate);
    return index < rates.size() ? rates[index] : 0;
}

TCustomCommPort::TCustomCommPort(platform::TComponent* Owner, platform::UiLoop& Loop,
                                 platform::SerialDeviceFactory MakeDevice)
    : TComponent(Owner), loop_(Loop),
      device_(MakeDevice ? MakeDevice() : platform::MakeDefaultSerialDevice())
{
}

TCustomCommPort::~TCustomCommPort()
{
    if (closing_) {
        // Freed by a handler that a closing delivered while it waited for a
        // worker: that closing cannot go on with the port gone, so what is
        // left of it is done here, and it returns once its wait is over.
        Stopping.store(true);
        stopFlag_.Set();
        outQueue_.Wake();
        loop_.NotifyWaiters();
        FinishClosing();
    } else {
        ClosePort();
    }
}

void TCustomCommPort::OpenPort()
{
    if (IsOpen.load() || closing_)
        return;
    int error = 0;
    errno = 0;

    if (!device_) {
        errno = openError_ = ENODEV;
        return;
    }
    if (const int openError = device_->Open(FComNumber)) {
        // The reason stays in errno, and with the port for whoever shows it.
        errno = openError_ = openError;
        return;
    }
    openError_ = 0;
    Handle.store(device_.get());

    inBufferSize_ = FInSize;
    outQueue_.Open(FOutSize, FComNumber);
    InBuffer = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(inBufferSize_));
    InCount.store(0);

    UpdatePace();
    // Like the system's last error code: a failing step leaves its code
    // behind for OnOpen, and the opening goes on.
    for (const int result : {ApplyBaudRate(), ApplyParity(), ApplyStopbits(), ApplyDatabits()})
        if (result != 0)
            error = result;

    Stopping.store(false);
    lineLost_.store(false);
    stopFlag_.Reset();

    // Each started flag is cleared first: the end of the previous
    // opening's thread left it set.
    StatusStarted.Reset();
    StatusThread = std::make_unique<TStatusThread>(*this, FMonitorEvents);
    StatusStarted.WaitFor(kStartedTimeoutMs);

    if (const int result = Handle.load()->SetEventMask(kDeviceEventMask))
        error = result;

    ReadStarted.Reset();
    ReadThread = std::make_unique<TReadThread>(*this);
    ReadStarted.WaitFor(kStartedTimeoutMs);

    WriteStarted.Reset();
    WriteThread = std::make_unique<TWriteThread>(*this, outQueue_, WriteStarted);
    WriteStarted.WaitFor(kStartedTimeoutMs);

    IsOpen.store(true);
    errno = error;
    platform::Raise(OnOpen, this, error);
}

void TCustomCommPort::ClosePort()
{
    Stopping.store(true);
    stopFlag_.Set();
    outQueue_.Wake();
    // A worker that waits for its hand-over to end while the handler closes
    // the port (this closing, maybe) learns that it is to stop, and ends.
    loop_.NotifyWaiters();
    // A handler run while this closing waits for a worker may write Open
    // again; the closing under way already does what it asks.
    if (!IsOpen.load() || closing_)
        return;
    closing_ = true;
    RingOn.store(false);
    RlsdOn.store(false);
    FinishClosing();
}

// Each step leaves its mark (a thread stopped is gone), so that the
// destructor can finish a closing that a handler interrupted by freeing the
// port. The hand-overs delivered during the waits may free the port: after
// each wait nothing of it is touched unless it still exists.
void TCustomCommPort::FinishClosing()
{
    const platform::LifeWatch life = Life();
    platform::SerialDevice* handle = Handle.load();
    if (WriteThread) {
        WriteThread->Terminate();
        FinishSending(*handle);
        if (!life.Alive())
            return;
        WriteThread->WaitFor();
        if (!life.Alive())
            return;
        WriteThread.reset();
        if (EndWithLastWords(*handle))
            outQueue_.DropCutFrame();  // the last words complete a cut frame
        else
            KeepCutFrame(*handle);
    }

    if (ReadThread) {
        ReadTrigger.Set();
        ReadThread->Terminate();
        ReadThread->WaitFor();
        if (!life.Alive())
            return;
        ReadThread.reset();
    }

    if (StatusThread) {
        handle->SetEventMask(0);
        StatusThread->Terminate();
        StatusThread->WaitFor();
        if (!life.Alive())
            return;
        StatusThread.reset();
    }

    handle->Close();
    Handle.store(nullptr);
    FDTR = false;

    {
        std::lock_guard inLock(InLock);
        InBuffer.reset();
        inBufferSize_ = 0;
        InCount.store(0);
    }
    outQueue_.Close();
    // An end-of-thread flag that nobody consumed must not end the next
    // opening's wait early.
    ReadTrigger.Reset();
    closing_ = false;
    IsOpen.store(false);
}

void TCustomCommPort::SetOpen(bool Value)
{
    if (Value)
        OpenPort();
    else
        ClosePort();
}

int TCustomCommPort::PutChar(std::uint8_t Value)
{
    return PutBlock(&Value, 1);
}

int TCustomCommPort::PutBlock(const std::uint8_t* Data, int Count)
{
    // A negative count queues nothing.
    if (!Connected() || Count <= 0)
        return 0;
    return outQueue_.AppendLoose(Data, Count);
}

int TCustomCommPort::PutFrame(const std::uint8_t* Frame, int Count)
{
    if (!Connected() || Count <= 0)
        return 0;
    return outQueue_.AppendFrame(Frame, Count);
}

int TCustomCommPort::PutRefreshFrame(const std::uint8_t* Frame, int Count)
{
    if (!Connected() || Count <= 0)
        return 0;
    return outQueue_.AppendRefreshFrame(Frame, Count);
}

bool TCustomCommPort::Flush()
{
    if (!IsOpen.load() || closing_)
        return outQueue_.Count() == 0;
    const platform::LifeWatch life = Life();
    platform::SerialDevice& device = *Handle.load();
    // A line that has not drained its backlog by then is not going to:
    // the closing that follows must not keep the operator waiting longer.
    const auto wait = std::min<std::chrono::milliseconds>(
        SendingTime(outQueue_.Count() + outQueue_.DriverQueued()) + std::chrono::milliseconds(TOutputQueue::kPassMs),
        kFlushLimit);
    const auto deadline = std::chrono::steady_clock::now() + wait;
    outQueue_.Wake();
    for (;;) {
        if (outQueue_.Count() == 0)
            return true;
        if (lineLost_.load() || LineHeld(device) || std::chrono::steady_clock::now() >= deadline)
            return false;
        loop_.WaitUntil([&] { return !life.Alive() || Stopping.load(); }, kSendingPoll);
        // A handler run meanwhile freed the port or closed it.
        if (!life.Alive() || Stopping.load())
            return false;
    }
}

int TCustomCommPort::GetBlock(std::uint8_t* Data, int Count)
{
    // A negative count takes nothing.
    if (!Connected() || Count <= 0)
        return 0;
    std::lock_guard lock(InLock);
    const int inCount = InCount.load();
    const int n = std::min(Count, inCount);
    if (n <= 0)
        return 0;
    std::memcpy(Data, InBuffer.get(), static_cast<std::size_t>(n));
    std::memmove(InBuffer.get(), InBuffer.get() + n, static_cast<std::size_t>(inCount - n));
    InCount.store(inCount - n);
    return n;
}

bool TCustomCommPort::EndWithLastWords(platform::SerialDevice& Device)
{
    // A line that went away has no far end left to read them.
    if (lastWords_.empty() || lineLost_.load() || Device.ReportsOutputQueue())
        return false;
    return Device.ReplaceUnsent(lastWords_.data(), static_cast<int>(lastWords_.size())) == 0;
}

bool TCustomCommPort::LineStalled() const
{
    return IsOpen.load() && !lineLost_.load() && outQueue_.WriteUnderWayFor() >= kStalledAfter;
}

void TCustomCommPort::KeepCutFrame(platform::SerialDevice& Device)
{
    // A device that went away took the far end's half frame with it.
    if (lineLost_.load()) {
        outQueue_.DropCutFrame();
        return;
    }
    platform::SerialQueues queues;
    const int dropped =
        Device.ReportsOutputQueue() && Device.Queues(queues) == 0 ? std::max(queues.outQue, 0) : 0;
    outQueue_.KeepCutFrame(dropped, FComNumber);
}

// Closing, on the user-interface thread. The write thread completes its
// write in progress and ends; what the driver then holds gets the time it
// needs at the line's rate, plus a margin, to go out. Only a line that
// RTS/CTS holds cuts this short, as it would never drain: what is left is
// discarded. (Software flow control holding the line cannot be seen from
// here; the time limit ends that wait.) Hand-overs are delivered meanwhile.
void TCustomCommPort::FinishSending(platform::SerialDevice& Device)
{
    const platform::LifeWatch life = Life();
    int pending = outQueue_.StopWriting();
    platform::SerialQueues queues;
    if (Device.Queues(queues) == 0)
        pending += std::max(queues.outQue, 0);
    const auto deadline = std::chrono::steady_clock::now() + SendingTime(pending);
    for (;;) {
        const bool writeEnded = WriteThread->Finished();
        if (writeEnded && (Device.Queues(queues) != 0 || queues.outQue <= 0))
            return;
        if (LineHeld(Device) || std::chrono::steady_clock::now() >= deadline) {
            // Ends a write that the line holds back; the device discards
            // the rest when it is closed.
            Device.CancelIo();
            return;
        }
        loop_.WaitUntil([&] { return !life.Alive() || (!writeEnded && WriteThread->Finished()); }, kSendingPoll);
        if (!life.Alive())
            return;
    }
}

int TCustomCommPort::BitsPerCharacter() const
{
    const int dataBits = std::clamp(FDatabits & 0xFF, 5, 8);
    return 1 + dataBits + (FParity != paNone ? 1 : 0) + (FStopbits == sb1_0 ? 1 : 2);
}

int TCustomCommPort::BytesPerSecond() const
{
    return std::max(Baud() / BitsPerCharacter(), 1);
}

void TCustomCommPort::UpdatePace()
{
    outQueue_.SetPace(Baud(), BytesPerSecond());
}

std::chrono::milliseconds TCustomCommPort::SendingTime(int Bytes) const
{
    const std::int64_t ms = std::int64_t{Bytes} * BitsPerCharacter() * 1000 / std::max(Baud(), 1);
    // An eighth more for rates that run slow.
    return std::chrono::milliseconds(ms + ms / 8 + kSendingMarginMs);
}

bool TCustomCommPort::LineHeld(platform::SerialDevice& Device) const
{
    if (FFlowControl.load() != fcHardware)
        return false;
    std::uint32_t bits = 0;
    return Device.ModemStatus(bits) == 0 && (bits & platform::MS_CTS_ON) == 0;
}

void TCustomCommPort::SetOnTriggerAvail(TTriggerAvailEvent Value)
{
    FOnTriggerAvail = std::move(Value);
    triggerAvailAssigned_.store(static_cast<bool>(FOnTriggerAvail));
}

void TCustomCommPort::TriggerAvail()
{
    // Looked at again here: the handler may have been unassigned since the
    // worker saw the flag.
    platform::Raise(FOnTriggerAvail, this, static_cast<std::uint16_t>(InCount.load()));
}

void TCustomCommPort::DispatchCommEvents(platform::TObject* /*Sender*/, std::uint32_t Mask)
{
    if ((Mask & platform::EV_RLSD) && !platform::Raise(OnRLSDSignal, this))
        return;
    if ((Mask & platform::EV_BREAK) && !platform::Raise(OnBreakSignal, this))
        return;
    if ((Mask & platform::EV_CTS) && !platform::Raise(OnCTSSignal, this))
        return;
    if ((Mask & platform::EV_DSR) && !platform::Raise(OnDSRSignal, this))
        return;
    if ((Mask & platform::EV_ERR) && !platform::Raise(OnErrorSignal, this, 0))
        return;
    if ((Mask & platform::EV_RING) && !platform::Raise(OnRingSignal, this))
        return;
    if (Mask & platform::EV_TXEMPTY)
        platform::Raise(OnTxEmptySignal, this);
}

int TCustomCommPort::ApplySetting(const std::function<void(platform::SerialSettings&)>& Change)
{
    platform::SerialDevice* handle = Handle.load();
    if (!handle)
        return 0;
    // Writing back settings that could not be read would change the others too.
    if (const int error = handle->GetSettings(Dcb))
        return error;
    Change(Dcb);
    return handle->SetSettings(Dcb);
}

int TCustomCommPort::ApplyBaudRate()
{
    return ApplySetting([this](platform::SerialSettings& s) { s.baudRate = BaudRateValue(FBaudRate); });
}

int TCustomCommPort::ApplyFlowControl()
{
    return ApplySetting([this](platform::SerialSettings& s) {
        const TFlowControl flow = FFlowControl.load();
        s.outX = s.inX = flow == fcSoftware;
        s.ctsRts = flow == fcHardware;
    });
}

int TCustomCommPort::ApplyParity()
{
    return ApplySetting([this](platform::SerialSettings& s) {
        static constexpr platform::SerialParity kParity[] = {
            platform::SerialParity::None, platform::SerialParity::Odd, platform::SerialParity::Even,
            platform::SerialParity::Mark, platform::SerialParity::Space};
        s.parity = kParity[FParity];
    });
}

int TCustomCommPort::ApplyStopbits()
{
    return ApplySetting([this](platform::SerialSettings& s) {
        static constexpr platform::SerialStopBits kStopBits[] = {
            platform::SerialStopBits::One, platform::SerialStopBits::OneAndHalf, platform::SerialStopBits::Two};
        s.stopBits = kStopBits[FStopbits];
    });
}

int TCustomCommPort::ApplyDatabits()
{
    return ApplySetting([this](platform::SerialSettings& s) { s.byteSize = FDatabits & 0xFF; });
}

void TCustomCommPort::SetBaudRate(TBaudRate Value)
{
    FBaudRate = Value;
    UpdatePace();
    ApplyBaudRate();
}

void TCustomCommPort::SetFlowControl(TFlowControl Value)
{
    FFlowControl.store(Value);
    ApplyFlowControl();
}

void TCustomCommPort::SetParity(TParity Value)
{
    FParity = Value;
    UpdatePace();
    ApplyParity();
}

void TCustomCommPort::SetStopbits(TStopbits Value)
{
    FStopbits = Value;
    UpdatePace();
    ApplyStopbits();
}

void TCustomCommPort::SetDatabits(int Value)
{
    FDatabits = Value;
    UpdatePace();
    ApplyDatabits();
}

// A buffer needs room for at least one byte: smaller sizes are ignored.
void TCustomCommPort::SetInSize(int Value)
{
    if (Value >= 1)
        FInSize = Value;
}

void TCustomCommPort::SetOutSize(int Value)
{
    if (Value >= 1)
        FOutSize = Value;
}

void TCustomCommPort::SetBaud(int Value)
{
    const auto rates = platform::PortLineRates();
    const auto found = std::ranges::find(rates, Value);
    if (found != rates.end())
        SetBaudRate(static_cast<TBaudRate>(found - rates.begin()));
}

void TCustomCommPort::SetDTR(bool Value)
{
    FDTR = Value;
    if (IsOpen.load())
        Handle.load()->SetLine(platform::SerialLine::DTR, Value);
    if (OnDTRSignal && StatusThread)
        StatusThread->DTRSignal();
}

void TCustomCommPort::SetRTS(bool Value)
{
    FRTS = Value;
    if (IsOpen.load())
        Handle.load()->SetLine(platform::SerialLine::RTS, Value);
}

} // namespace serial
