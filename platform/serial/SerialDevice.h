#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace platform {

// Communication events, numbered as the port component's dispatch knows them.
inline constexpr std::uint32_t EV_RXCHAR = 0x0001;
inline constexpr std::uint32_t EV_RXFLAG = 0x0002;
inline constexpr std::uint32_t EV_TXEMPTY = 0x0004;
inline constexpr std::uint32_t EV_CTS = 0x0008;
inline constexpr std::uint32_t EV_DSR = 0x0010;
inline constexpr std::uint32_t EV_RLSD = 0x0020;
inline constexpr std::uint32_t EV_BREAK = 0x0040;
inline constexpr std::uint32_t EV_ERR = 0x0080;
inline constexpr std::uint32_t EV_RING = 0x0100;

// Modem status bits.
inline constexpr std::uint32_t MS_CTS_ON = 0x0010;
inline constexpr std::uint32_t MS_DSR_ON = 0x0020;
inline constexpr std::uint32_t MS_RING_ON = 0x0040;
inline constexpr std::uint32_t MS_RLSD_ON = 0x0080;

enum class SerialParity : std::uint8_t { None, Odd, Even, Mark, Space };
enum class SerialStopBits : std::uint8_t { One, OneAndHalf, Two };

// The line settings of an open device: read, change one member, write back.
struct SerialSettings {
    int baudRate = 9600;  // bit/s
    int byteSize = 8;     // data bits
    SerialParity parity = SerialParity::None;
    SerialStopBits stopBits = SerialStopBits::One;
    bool outX = false;    // XON/XOFF holds our output
    bool inX = false;     // XON/XOFF holds the other end's output
    bool ctsRts = false;  // RTS/CTS handshake
};

struct SerialQueues {
    int inQue = 0;   // received, not yet read
    int outQue = 0;  // accepted by the driver, not yet sent
};

enum class SerialLine : std::uint8_t { DTR, RTS };

// One serial device as the port's worker threads use it. Calls return 0 on
// success or an errno value. Between Open() and Close() the calls may come
// from several threads at once (settings and lines from the user-interface
// thread, write, read and the event wait each from its own worker).
class SerialDevice {
public:
    SerialDevice() = default;
    SerialDevice(const SerialDevice&) = delete;
    SerialDevice& operator=(const SerialDevice&) = delete;
    virtual ~SerialDevice();

    // Opens COM<comNumber> in raw mode, for this port alone as far as the
    // system allows. Fails (and stays closed) when the device is missing or
    // already taken. Flow control is what the device had when this object
    // last closed it; otherwise XON/XOFF is off and RTS/CTS as the driver
    // has it.
    virtual int Open(int comNumber) = 0;
    // Releases the device at once; what the driver still holds to send is
    // discarded (the port first waits for it to go out, watching Queues()).
    // Only called once no other call is running.
    virtual void Close() = 0;

    virtual int GetSettings(SerialSettings& settings) = 0;
    virtual int SetSettings(const SerialSettings& settings) = 0;

    // MS_* bits. A device without modem lines (a pseudo-terminal) fails.
    virtual int ModemStatus(std::uint32_t& bits) = 0;
    virtual int SetLine(SerialLine line, bool on) = 0;
    virtual int Queues(SerialQueues& queues) = 0;
    // Whether Queues() tells what the line has not sent yet. A
    // pseudo-terminal reports 0 whatever its far end has not read.
    virtual bool ReportsOutputQueue() const { return true; }

    // Hands all n bytes to the driver, waiting while it has no room.
    // written tells how many it took, also when the call fails.
    virtual int Write(const std::uint8_t* data, int n, int& written) = 0;
    // For a device that cannot tell what its far end has not read (a
    // pseudo-terminal), whose closing would otherwise leave the last bytes
    // behind an unknown backlog: discards what it can of what the far end
    // has not read and writes the n bytes in its place, waiting a moment at
    // most. ENOTSUP where a closing drains the line instead (the device
    // tells its queue). Not after CancelIo() only: it is meant for the end.
    virtual int ReplaceUnsent(const std::uint8_t* data, int n);
    // Takes up to n bytes that have already arrived; never waits.
    virtual int Read(std::uint8_t* data, int n, int& got) = 0;

    // The events to report (EV_* bits). Changing the mask completes a pending
    // WaitEvent() at once with an empty mask.
    virtual int SetEventMask(std::uint32_t mask) = 0;
    // The events since the last completed wait: 0 and the mask when there
    // are any, EAGAIN when none yet (the wait stays pending), another errno
    // when the device failed.
    virtual int PollEvent(std::uint32_t& mask) = 0;
    // Completes the pending wait: blocks until an event, a change of the mask
    // or CancelIo().
    virtual int WaitEvent(std::uint32_t& mask) = 0;

    // From now until Close(), Write() and WaitEvent() return at once with
    // ECANCELED. Callable from any thread.
    virtual void CancelIo() = 0;
};

using SerialDeviceFactory = std::function<std::unique_ptr<SerialDevice>()>;

// The device used when no factory is given: a termios device.
std::unique_ptr<SerialDevice> MakeDefaultSerialDevice();

} // namespace platform
