#pragma once

#include "platform/Component.h"
#include "platform/serial/SerialDevice.h"
#include "platform/ui/UiLoop.h"
#include "serial/ByteChannel.h"
#include "serial/EventFlag.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

namespace serial {

enum TBaudRate : std::uint8_t {
    cbr110, cbr300, cbr600, cbr1200, cbr2400, cbr4800, cbr9600, cbr14400,
    cbr19200, cbr38400, cbr56000, cbr57600, cbr115200, cbr128000, cbr256000,
};
enum TParity : std::uint8_t { paNone, paOdd, paEven, paMark, paSpace };
enum TStopbits : std::uint8_t { sb1_0, sb1_5, sb2_0 };
enum TFlowControl : std::uint8_t { fcNone, fcSoftware, fcHardware };

enum TC32EventState : std::uint8_t { evBreak, evCTS, evDSR, evError, evRing, evRlsd, evRxChar, evRxFlag, evTxEmpty };
// A set of TC32EventState: bit n stands for ordinal n.
using TC32EventType = std::uint16_t;
constexpr TC32EventType C32Event(TC32EventState State) { return static_cast<TC32EventType>(1u << State); }
constexpr TC32EventType AllC32Events = 0x01FF;

using TC32OpenEvent = std::function<void(platform::TObject* Sender, std::int32_t Error)>;
using TC32ErrorEvent = std::function<void(platform::TObject* Sender, std::int32_t Errors)>;
using TTriggerAvailEvent = std::function<void(platform::TObject* Sender, std::uint16_t Count)>;

// The rate in bit/s that a TBaudRate names.
int BaudRateValue(TBaudRate Rate);

class TStatusThread;
class TReadThread;
class TWriteThread;

// A serial port: bytes go out through an output buffer and come in through an
// input buffer; three worker threads move them to and from the device and
// report line events, which reach the user-interface thread as events.
class TCustomCommPort : public platform::TComponent, public TByteChannel {
public:
    // An empty factory means the termios device.
    TCustomCommPort(platform::TComponent* Owner, platform::UiLoop& Loop, platform::SerialDeviceFactory MakeDevice = {});
    ~TCustomCommPort() override;

    bool Connected() const { return Handle.load() != nullptr; }
    int PutChar(std::uint8_t Value) override;
    int PutFrame(const std::uint8_t* Frame, int Count) override;
    int PutRefreshFrame(const std::uint8_t* Frame, int Count) override;
    int PutBlock(const std::uint8_t* Data, int Count);
    // Bytes queued and not yet taken by the device.
    int OutQueCount() const { return OutCount.load(); }
    // Lets what is queued go out before a closing, which would drop it:
    // waits, delivering hand-overs, until the write thread has handed it
    // all to the device, for at most the time it needs at the line's rate
    // plus a margin, and three seconds at most. A line that is lost or held
    // by RTS/CTS ends the wait.
    // Returns whether everything was handed over.
    bool Flush() override;
    int GetBlock(std::uint8_t* Data, int Count);
    int InQueCount() const { return InCount.load(); }
    void OpenPort();
    void ClosePort();
    void DispatchCommEvents(platform::TObject* Sender, std::uint32_t Mask);

    int ComNumber() const { return FComNumber; }
    void SetComNumber(int Value) { FComNumber = Value; }
    TBaudRate BaudRate() const { return FBaudRate; }
    void SetBaudRate(TBaudRate Value);
    TFlowControl FlowControl() const { return FFlowControl.load(); }
    void SetFlowControl(TFlowControl Value);
    TParity Parity() const { return FParity; }
    void SetParity(TParity Value);
    TStopbits Stopbits() const { return FStopbits; }
    void SetStopbits(TStopbits Value);
    int Databits() const { return FDatabits; }
    void SetDatabits(int Value);
    int InSize() const { return FInSize; }
    void SetInSize(int Value);
    int OutSize() const { return FOutSize; }
    void SetOutSize(int Value);
    bool Open() const { return IsOpen.load(); }
    // The device went away while the port was open (an adapter pulled out,
    // the far end of a terminal closed): the port stays open, but nothing
    // reaches the line until it is opened again.
    bool LineLost() const { return FLineLost.load(); }
    // The system's error code of the last opening that failed to reach the
    // device, 0 after one that reached it.
    int OpenError() const { return FOpenError; }
    // Whether the device tells what it has not sent yet. One that does not
    // (a pseudo-terminal) may hold any backlog that its far end has not
    // read, beyond the second that the port keeps to.
    bool ReportsOutputQueue() const { return Device && Device->ReportsOutputQueue(); }
    void SetOpen(bool Value) override;
    bool DTR() const { return FDTR; }
    void SetDTR(bool Value);
    bool RTS() const { return FRTS; }
    void SetRTS(bool Value);
    int Baud() const { return BaudRateValue(FBaudRate); }
    void SetBaud(int Value) override;
    TC32EventType MonitorEvents() const { return FMonitorEvents; }
    void SetMonitorEvents(TC32EventType Value) { FMonitorEvents = Value; }
    // Unlike the other events this one has a setter: the read and status
    // threads hand a call over only while a handler is assigned, and they
    // learn that from a flag that the setter writes, never from the handler,
    // which belongs to the user-interface thread.
    const TTriggerAvailEvent& OnTriggerAvail() const { return FOnTriggerAvail; }
    void SetOnTriggerAvail(TTriggerAvailEvent Value);

    TC32OpenEvent OnOpen;
    platform::TNotifyEvent OnBreakSignal;
    platform::TNotifyEvent OnCTSSignal;
    platform::TNotifyEvent OnDSRSignal;
    TC32ErrorEvent OnErrorSignal;
    platform::TNotifyEvent OnRingSignal;
    platform::TNotifyEvent OnRLSDSignal;
    platform::TNotifyEvent OnTxEmptySignal;
    platform::TNotifyEvent OnDTRSignal;
    platform::TNotifyEvent OnRxDSignal;
    platform::TNotifyEvent OnTxDSignal;

private:
    friend class TPortThread;
    friend class TStatusThread;
    friend class TReadThread;
    friend class TWriteThread;

    // Read-change-write of one member of the device's settings while connected.
    int ApplySetting(const std::function<void(platform::SerialSettings&)>& Change);
    int ApplyBaudRate();
    int ApplyFlowControl();
    int ApplyParity();
    int ApplyStopbits();
    int ApplyDatabits();
    // The body of the threads' OnTriggerAvail hand-over (user-interface thread).
    void TriggerAvail();
    void RemoveWritten(int Written);
    // Keeps the first Written bytes of the buffer in HandedTail (write
    // thread, under OutLock).
    void RecordHanded(int Written);
    // Closing, once the write thread has ended: what the device is about to
    // drop may begin in the middle of a frame, whose start the far end has
    // already read; the rest of that frame is kept for the next opening of
    // this COM number, so that the far end gets it whole.
    void KeepCutFrame(platform::SerialDevice& Device);
    // The steps of a closing that are still to be done.
    void FinishClosing();
    // Closing: lets the line send what the write thread and the driver hold.
    void FinishSending(platform::SerialDevice& Device);
    // How long Bytes need on the line at the current settings, with a margin.
    std::chrono::milliseconds SendingTime(int Bytes) const;
    int BitsPerCharacter() const;
    // What the line carries in one second at the current settings.
    int BytesPerSecond() const;
    // The most that one write pass may hand to the device, for the line's
    // current settings; kept in FPassAllowance for the write thread.
    int PassAllowance() const;
    void UpdatePassAllowance();
    // Of the first Limit bytes queued, how many a pass may hand over without
    // cutting a frame; with FirstWhole, the first frame goes whole even when
    // it is longer than Limit (write thread, under OutLock).
    int WholeFramesWithin(int Limit, bool FirstWhole) const;
    // Appends under OutLock when the frame fits within Limit bytes of
    // backlog (buffer and driver together).
    int Append(const std::uint8_t* Frame, int Count, int Limit);
    // RTS/CTS holds the line: CTS reads low now.
    bool LineHeld(platform::SerialDevice& Device) const;

    platform::UiLoop& Loop;
    std::unique_ptr<platform::SerialDevice> Device;
    // The device while connected, none otherwise.
    std::atomic<platform::SerialDevice*> Handle{nullptr};
    platform::SerialSettings Dcb;
    std::unique_ptr<TStatusThread> StatusThread;
    std::unique_ptr<TWriteThread> WriteThread;
    std::unique_ptr<TReadThread> ReadThread;

    int FComNumber = 2;
    TBaudRate FBaudRate = cbr19200;
    std::atomic<TFlowControl> FFlowControl{fcNone};
    TParity FParity = paNone;
    TStopbits FStopbits = sb1_0;
    int FDatabits = 8;
    TC32EventType FMonitorEvents = AllC32Events;
    TTriggerAvailEvent FOnTriggerAvail;
    std::atomic<bool> TriggerAvailAssigned{false};

    bool FDTR = false;
    bool FRTS = false;
    std::atomic<bool> RlsdOn{false};
    std::atomic<bool> CtsOn{false};
    std::atomic<bool> DsrOn{false};
    std::atomic<bool> IsOpen{false};
    std::atomic<bool> FLineLost{false};
    int FOpenError = 0;
    bool Closing = false;

    TEventFlag ReadTrigger;
    TEventFlag StatusStarted;
    TEventFlag ReadStarted;
    TEventFlag WriteStarted;
    std::atomic<bool> Stopping{false};
    // Set together with Stopping, so that the workers' pauses end at once.
    TEventFlag StopFlag{true};
    // Ends the write thread's pause: set by Flush and by every closing.
    TEventFlag WriteWake;

    std::mutex OutLock;
    std::mutex InLock;
    std::unique_ptr<std::uint8_t[]> OutBuffer;
    int FOutSize = 4096;
    int OutBufferSize = 0;  // OutSize at the opening
    std::atomic<int> OutCount{0};
    // What the buffer holds, in order: the size of each frame (> 0), or of
    // a run of loose bytes from PutBlock (< 0), which may be cut anywhere.
    // A pass the line's pace cuts short ends at a frame's end, so a closing
    // that drops the rest never leaves half a frame on the line.
    std::deque<int> OutPieces;
    // Bytes of the first piece, a frame, that the device already took.
    int FrontWritten = 0;
    // The last bytes handed to the device, each marked when a frame (or a
    // loose byte) begins with it: where the device drops its queue at a
    // closing, this tells whether a frame is cut and what is left of it.
    struct THandedByte {
        std::uint8_t Value;
        bool Starts;
    };
    std::deque<THandedByte> HandedTail;
    // The rest of a frame cut at the last closing, and the COM number whose
    // next opening sends it first.
    std::vector<std::uint8_t> CutFrameRest;
    int CutFrameCom = 0;
    std::atomic<int> FPassAllowance{std::numeric_limits<int>::max()};
    // Bytes that the write thread is handing to the device right now.
    std::atomic<int> WriteInProgress{0};
    // What the device reported holding at the write thread's last pass
    // (0 for a device that does not report it).
    std::atomic<int> DriverQueued{0};
    std::unique_ptr<std::uint8_t[]> InBuffer;
    int FInSize = 2048;
    int InBufferSize = 0;  // InSize at the opening
    std::atomic<int> InCount{0};
    std::atomic<bool> RingOn{false};
};

// The port as components publish it.
class TCommPort : public TCustomCommPort {
public:
    using TCustomCommPort::TCustomCommPort;
};

} // namespace serial
