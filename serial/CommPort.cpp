#include "serial/CommPort.h"

#include "platform/serial/LineRates.h"
#include "serial/ReadThread.h"
#include "serial/StatusThread.h"
#include "serial/WriteThread.h"

#include <algorithm>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <limits>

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

// Room in the output buffer that refresh frames leave to the one-off frames
// (modes, run/stop, line rate, stop), whatever the line's rate.
constexpr int kOneOffReserve = 64;

// Below this rate the console's own refresh (300 bytes a second) outruns
// the line, so the write thread hands the device no more than the line
// carries in one pass: otherwise the backlog would pile up in the driver
// (or in a pseudo-terminal, which does not report it), where nothing can
// leave stale frames out. From this rate on every pass hands over what is
// waiting, as it always has.
constexpr int kPacedBelow = 4800;
constexpr int kWritePassMs = 100;
// The longest Flush waits, whatever is queued.
constexpr std::chrono::milliseconds kFlushLimit{3000};
// The bytes handed to the device that a closing can look back on: more than
// any driver's transmit queue holds.
constexpr std::size_t kHandedTailBytes = 65536;

} // namespace

int BaudRateValue(TBaudRate Rate)
{
    const auto rates = platform::PortLineRates();
    const auto index = static_cast<std::size_t>(Rate);
    return index < rates.size() ? rates[index] : 0;
}

TCustomCommPort::TCustomCommPort(platform::TComponent* Owner, platform::UiLoop& Loop_,
                                 platform::SerialDeviceFactory MakeDevice)
    : TComponent(Owner), Loop(Loop_),
      Device(MakeDevice ? MakeDevice() : platform::MakeDefaultSerialDevice())
{
}

TCustomCommPort::~TCustomCommPort()
{
    if (Closing) {
        // Freed by a handler that a closing delivered while it waited for a
        // worker: that closing cannot go on with the port gone, so what is
        // left of it is done here, and it returns once its wait is over.
        Stopping.store(true);
        StopFlag.Set();
        WriteWake.Set();
        Loop.NotifyWaiters();
        FinishClosing();
    } else {
        ClosePort();
    }
}

void TCustomCommPort::OpenPort()
{
    if (IsOpen.load() || Closing)
        return;
    int error = 0;
    errno = 0;

    if (!Device) {
        errno = FOpenError = ENODEV;
        return;
    }
    if (const int openError = Device->Open(FComNumber)) {
        // The reason stays in errno, and with the port for whoever shows it.
        errno = FOpenError = openError;
        return;
    }
    FOpenError = 0;
    Handle.store(Device.get());

    OutBufferSize = FOutSize;
    InBufferSize = FInSize;
    OutBuffer = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(OutBufferSize));
    InBuffer = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(InBufferSize));
    OutCount.store(0);
    OutPieces.clear();
    FrontWritten = 0;
    HandedTail.clear();
    // The frame that the last closing cut goes first, to the same line only.
    if (!CutFrameRest.empty() && CutFrameCom == FComNumber &&
        static_cast<int>(CutFrameRest.size()) <= OutBufferSize) {
        const int n = static_cast<int>(CutFrameRest.size());
        std::memcpy(OutBuffer.get(), CutFrameRest.data(), CutFrameRest.size());
        OutCount.store(n);
        OutPieces.push_back(n);
    }
    CutFrameRest.clear();
    InCount.store(0);

    UpdatePassAllowance();
    // Like the system's last error code: a failing step leaves its code
    // behind for OnOpen, and the opening goes on.
    for (const int result : {ApplyBaudRate(), ApplyParity(), ApplyStopbits(), ApplyDatabits()})
        if (result != 0)
            error = result;

    Stopping.store(false);
    FLineLost.store(false);
    StopFlag.Reset();
    WriteWake.Reset();
    DriverQueued.store(0);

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
    WriteThread = std::make_unique<TWriteThread>(*this);
    WriteStarted.WaitFor(kStartedTimeoutMs);

    IsOpen.store(true);
    errno = error;
    platform::Raise(OnOpen, this, error);
}

void TCustomCommPort::ClosePort()
{
    Stopping.store(true);
    StopFlag.Set();
    WriteWake.Set();
    // A worker that waits for its hand-over to end while the handler closes
    // the port (this closing, maybe) learns that it is to stop, and ends.
    Loop.NotifyWaiters();
    // A handler run while this closing waits for a worker may write Open
    // again; the closing under way already does what it asks.
    if (!IsOpen.load() || Closing)
        return;
    Closing = true;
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
        InBufferSize = 0;
        InCount.store(0);
    }
    {
        std::lock_guard outLock(OutLock);
        OutBuffer.reset();
        OutBufferSize = 0;
        OutCount.store(0);
        OutPieces.clear();
    }
    // An end-of-thread flag that nobody consumed must not end the next
    // opening's wait early.
    ReadTrigger.Reset();
    Closing = false;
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
    std::lock_guard lock(OutLock);
    const int outCount = OutCount.load();
    const int n = std::min(Count, OutBufferSize - outCount);
    if (n <= 0)
        return 0;
    std::memcpy(OutBuffer.get() + outCount, Data, static_cast<std::size_t>(n));
    OutCount.store(outCount + n);
    OutPieces.push_back(-n);
    return n;
}

int TCustomCommPort::PutFrame(const std::uint8_t* Frame, int Count)
{
    return Append(Frame, Count, OutBufferSize);
}

int TCustomCommPort::PutRefreshFrame(const std::uint8_t* Frame, int Count)
{
    // Read without the lock: both change only between opening and closing,
    // and only on this thread.
    const int limit = std::min(BytesPerSecond(), OutBufferSize - std::min(kOneOffReserve, OutBufferSize / 4));
    return Append(Frame, Count, limit);
}

int TCustomCommPort::Append(const std::uint8_t* Frame, int Count, int Limit)
{
    if (!Connected() || Count <= 0)
        return 0;
    std::lock_guard lock(OutLock);
    const int outCount = OutCount.load();
    if (outCount + Count > OutBufferSize || outCount + DriverQueued.load() + Count > Limit)
        return 0;
    std::memcpy(OutBuffer.get() + outCount, Frame, static_cast<std::size_t>(Count));
    OutCount.store(outCount + Count);
    OutPieces.push_back(Count);
    return Count;
}

bool TCustomCommPort::Flush()
{
    if (!IsOpen.load() || Closing)
        return OutCount.load() == 0;
    const platform::LifeWatch life = Life();
    platform::SerialDevice& device = *Handle.load();
    // A line that has not drained its backlog by then is not going to:
    // the closing that follows must not keep the operator waiting longer.
    const auto wait = std::min<std::chrono::milliseconds>(
        SendingTime(OutCount.load() + DriverQueued.load()) + std::chrono::milliseconds(kWritePassMs), kFlushLimit);
    const auto deadline = std::chrono::steady_clock::now() + wait;
    WriteWake.Set();
    for (;;) {
        if (OutCount.load() == 0)
            return true;
        if (FLineLost.load() || LineHeld(device) || std::chrono::steady_clock::now() >= deadline)
            return false;
        Loop.WaitUntil([&] { return !life.Alive() || Stopping.load(); }, kSendingPoll);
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

// Called by the write thread under OutLock.
void TCustomCommPort::RemoveWritten(int Written)
{
    if (Written <= 0)
        return;
    RecordHanded(Written);
    const int outCount = OutCount.load();
    if (outCount > Written)
        std::memmove(OutBuffer.get(), OutBuffer.get() + Written, static_cast<std::size_t>(outCount - Written));
    OutCount.store(std::max(outCount - Written, 0));
    // A frame the device took only part of stays first, with what is left
    // of it: the next pass begins with its rest.
    for (int left = Written; left > 0 && !OutPieces.empty();) {
        int& piece = OutPieces.front();
        const int size = std::abs(piece);
        if (left < size) {
            piece = piece < 0 ? -(size - left) : size - left;
            if (piece > 0)
                FrontWritten += left;
            break;
        }
        left -= size;
        OutPieces.pop_front();
        FrontWritten = 0;
    }
}

void TCustomCommPort::RecordHanded(int Written)
{
    int at = 0;
    bool front = true;
    for (auto piece = OutPieces.begin(); piece != OutPieces.end() && at < Written; ++piece, front = false) {
        const bool loose = *piece < 0;
        const int offset = front && !loose ? FrontWritten : 0;
        const int take = std::min(std::abs(*piece), Written - at);
        for (int i = 0; i < take; ++i)
            HandedTail.push_back({OutBuffer[static_cast<std::size_t>(at + i)], loose || offset + i == 0});
        at += take;
    }
    while (HandedTail.size() > kHandedTailBytes)
        HandedTail.pop_front();
}

void TCustomCommPort::KeepCutFrame(platform::SerialDevice& Device)
{
    CutFrameRest.clear();
    // A device that went away took the far end's half frame with it.
    if (FLineLost.load())
        return;
    std::lock_guard lock(OutLock);
    platform::SerialQueues queues;
    const int dropped =
        Device.ReportsOutputQueue() && Device.Queues(queues) == 0 ? std::max(queues.outQue, 0) : 0;
    if (dropped > 0) {
        if (static_cast<std::size_t>(dropped) > HandedTail.size())
            return;  // the cut lies beyond what was kept: nothing known to finish
        std::size_t at = HandedTail.size() - static_cast<std::size_t>(dropped);
        for (; at < HandedTail.size() && !HandedTail[at].Starts; ++at)
            CutFrameRest.push_back(HandedTail[at].Value);
        if (at < HandedTail.size()) {
            CutFrameCom = FComNumber;
            return;
        }
    }
    // The device took only the start of the first frame in the buffer (or
    // the dropped queue ends with one).
    if ((dropped == 0 || !CutFrameRest.empty()) && FrontWritten > 0 && !OutPieces.empty() && OutPieces.front() > 0)
        CutFrameRest.insert(CutFrameRest.end(), OutBuffer.get(), OutBuffer.get() + OutPieces.front());
    CutFrameCom = FComNumber;
}

int TCustomCommPort::WholeFramesWithin(int Limit, bool FirstWhole) const
{
    if (Limit <= 0 && !FirstWhole)
        return 0;
    int n = 0;
    for (const int piece : OutPieces) {
        const int size = std::abs(piece);
        if (n + size <= Limit) {
            n += size;
            continue;
        }
        if (piece < 0)
            n = std::max(Limit, 0);  // loose bytes may be cut anywhere
        else if (n == 0 && FirstWhole)
            n = size;                // a frame longer than a pass goes whole
        break;
    }
    return n;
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
    int pending = 0;
    {
        // The write thread decides under this lock whether to write, and
        // sees Stopping when it does: a write not begun by now never begins.
        std::lock_guard lock(OutLock);
        pending = WriteInProgress.load();
    }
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
        Loop.WaitUntil([&] { return !life.Alive() || (!writeEnded && WriteThread->Finished()); }, kSendingPoll);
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

void TCustomCommPort::UpdatePassAllowance()
{
    FPassAllowance.store(PassAllowance());
}

int TCustomCommPort::PassAllowance() const
{
    if (Baud() >= kPacedBelow)
        return std::numeric_limits<int>::max();
    return std::max(BytesPerSecond() * kWritePassMs / 1000, 1);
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
    TriggerAvailAssigned.store(static_cast<bool>(FOnTriggerAvail));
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
    UpdatePassAllowance();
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
    UpdatePassAllowance();
    ApplyParity();
}

void TCustomCommPort::SetStopbits(TStopbits Value)
{
    FStopbits = Value;
    UpdatePassAllowance();
    ApplyStopbits();
}

void TCustomCommPort::SetDatabits(int Value)
{
    FDatabits = Value;
    UpdatePassAllowance();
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
