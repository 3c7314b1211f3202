#pragma once

#include "platform/Component.h"
#include "platform/serial/SerialDevice.h"
#include "platform/ui/UiLoop.h"
#include "serial/ByteChannel.h"
#include "serial/EventFlag.h"
#include "serial/OutputQueue.h"
#include "serial/PortEvent.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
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
    int OutQueCount() const { return outQueue_.Count(); }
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
    bool LineLost() const { return lineLost_.load(); }
    // The system's error code of the last opening that failed to reach the
    // device, 0 after one that reached it.
    int OpenError() const { return openError_; }
    // Whether the device tells what it has not sent yet. One that does not
    // (a pseudo-terminal) may hold any backlog that its far end has not
    // read, beyond the second that the port keeps to.
    bool ReportsOutputQueue() const { return device_ && device_->ReportsOutputQueue(); }
    void SetOpen(bool Value) override;
    // The bytes a closing ends with on a device that cannot tell what its
    // far end has not read (a pseudo-terminal): there the closing cannot
    // wait for a backlog it cannot see, which a far end that stopped
    // reading would get before anything sent later. So what can be
    // discarded of it is, and these bytes are written in its place, the
    // last the far end reads. The cut may fall inside a frame, whose
    // missing bytes the far end takes from these: they must be whole
    // whatever the cut. None (the default): the closing leaves the backlog.
    void SetLastWords(std::vector<std::uint8_t> Words) { lastWords_ = std::move(Words); }
    // The device has been taking the bytes of one write for a while: the
    // line stopped taking bytes (a far end that does not read, a line that
    // flow control holds). What is queued meanwhile waits.
    bool LineStalled() const;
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
    // The events that the status thread hands over (TPortEvent: the thread
    // learns from their assignment whether there is a handler).
    TPortEvent<platform::TNotifyEvent> OnBreakSignal{lineEventsAssigned_, platform::EV_BREAK};
    TPortEvent<platform::TNotifyEvent> OnCTSSignal{lineEventsAssigned_, platform::EV_CTS};
    TPortEvent<platform::TNotifyEvent> OnDSRSignal{lineEventsAssigned_, platform::EV_DSR};
    TPortEvent<TC32ErrorEvent> OnErrorSignal{lineEventsAssigned_, platform::EV_ERR};
    TPortEvent<platform::TNotifyEvent> OnRingSignal{lineEventsAssigned_, platform::EV_RING};
    TPortEvent<platform::TNotifyEvent> OnRLSDSignal{lineEventsAssigned_, platform::EV_RLSD};
    TPortEvent<platform::TNotifyEvent> OnTxEmptySignal{lineEventsAssigned_, platform::EV_TXEMPTY};
    platform::TNotifyEvent OnDTRSignal;
    platform::TNotifyEvent OnRxDSignal;
    platform::TNotifyEvent OnTxDSignal;

private:
    // The threads' common base: the loop, the device and the stop flag, and
    // the hand-over of OnTriggerAvail.
    friend class TPortThread;
    // The status and read threads keep the line-state flags and the input
    // buffer, which are the port's own fields; the write thread reaches the
    // output only through the queue it is given.
    friend class TStatusThread;
    friend class TReadThread;

    // Read-change-write of one member of the device's settings while connected.
    int ApplySetting(const std::function<void(platform::SerialSettings&)>& Change);
    int ApplyBaudRate();
    int ApplyFlowControl();
    int ApplyParity();
    int ApplyStopbits();
    int ApplyDatabits();
    // The body of the threads' OnTriggerAvail hand-over (user-interface thread).
    void TriggerAvail();
    // Closing, once the write thread has ended: what the device is about to
    // drop may begin in the middle of a frame, whose start the far end has
    // already read; the rest of that frame is kept for the next opening of
    // this COM number, so that the far end gets it whole.
    void KeepCutFrame(platform::SerialDevice& Device);
    // Closing, once the write thread has ended: the last words in place of
    // what the device holds unread, where it cannot tell how much that is.
    // Whether they were written.
    bool EndWithLastWords(platform::SerialDevice& Device);
    // The steps of a closing that are still to be done.
    void FinishClosing();
    // Closing: lets the line send what the write thread and the driver hold.
    void FinishSending(platform::SerialDevice& Device);
    // How long Bytes need on the line at the current settings, with a margin.
    std::chrono::milliseconds SendingTime(int Bytes) const;
    int BitsPerCharacter() const;
    // What the line carries in one second at the current settings.
    int BytesPerSecond() const;
    // Tells the queue the line's pace after a change of its settings.
    void UpdatePace();
    // RTS/CTS holds the line: CTS reads low now.
    bool LineHeld(platform::SerialDevice& Device) const;

    platform::UiLoop& loop_;
    std::unique_ptr<platform::SerialDevice> device_;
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
    std::atomic<bool> triggerAvailAssigned_{false};
    // The device events (EV_...) whose line event has a handler.
    std::atomic<std::uint32_t> lineEventsAssigned_{0};

    bool FDTR = false;
    bool FRTS = false;
    std::atomic<bool> RlsdOn{false};
    std::atomic<bool> CtsOn{false};
    std::atomic<bool> DsrOn{false};
    std::atomic<bool> IsOpen{false};
    std::atomic<bool> lineLost_{false};
    int openError_ = 0;
    bool closing_ = false;

    TEventFlag ReadTrigger;
    TEventFlag StatusStarted;
    TEventFlag ReadStarted;
    TEventFlag WriteStarted;
    std::atomic<bool> Stopping{false};
    // Set together with Stopping, so that the workers' pauses end at once.
    TEventFlag stopFlag_{true};

    std::vector<std::uint8_t> lastWords_;
    // The output buffer, with its frames, its pace and its own lock.
    TOutputQueue outQueue_;
    int FOutSize = 4096;
    std::mutex InLock;
    std::unique_ptr<std::uint8_t[]> InBuffer;
    int FInSize = 2048;
    int inBufferSize_ = 0;  // InSize at the opening
    std::atomic<int> InCount{0};
    std::atomic<bool> RingOn{false};
};

// The port as components publish it.
class TCommPort : public TCustomCommPort {
public:
    using TCustomCommPort::TCustomCommPort;
};

} // namespace serial
