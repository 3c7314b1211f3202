#pragma once

#include "platform/serial/SerialDevice.h"

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

// The link that names COM<comNumber> in the user's configuration folder
// ($XDG_CONFIG_HOME, else $HOME/.config, then Vandermolt/ports/COM<n>);
// empty when neither folder is known. Only absolute folders count.
std::string SerialPortLinkPath(int comNumber, const char* xdgConfigHome, const char* home);
// The same for this process's XDG_CONFIG_HOME and HOME: the one rule by
// which COM links are found, and published by whoever stands in for a port.
std::string SerialPortLinkPath(int comNumber);

// The folder of the links that the administrator keeps for every user of
// the machine (a classroom's PCs): /etc/xdg/Vandermolt/ports, one folder
// whatever a session's XDG_CONFIG_DIRS says, so that the link one
// administrator sets is the one every desktop's sessions, a shell's and
// sudo's included, find and remove. KELMARIS_SYSTEM_PORTS (an absolute
// folder) stands in for it: a test's own folder, so that no test depends on
// the machine's set-up. A user gains nothing by it that a link of their own
// would not give.
std::string SystemPortLinkFolder(const char* override);
// The same for this process's KELMARIS_SYSTEM_PORTS.
std::string SystemPortLinkFolder();
// COM<comNumber> in that folder.
std::string SystemPortLinkPath(int comNumber);

// The link that names COM<comNumber> now: the user's own where it exists,
// else the system's where it exists (either even if it points nowhere at
// the moment); empty when there is none.
std::string PortLinkInForce(int comNumber);

// The device that COM<comNumber> opens: the link in force (so that an
// unplugged adapter never silently becomes the built-in port), otherwise
// /dev/ttyS<comNumber - 1>. Empty for numbers below 1.
std::string SerialPortPath(int comNumber);

// A built-in UART slot with no port behind it: the kernel publishes its
// terminal with the UART type 0 (unknown) and lets it be opened, but nothing
// written to it reaches a wire. SysTtyEntry is the terminal's folder in
// /sys/class/tty.
bool EmptyUartSlot(const std::string& SysTtyEntry);
// The same for a device node (a link to one included), looked up in
// SysClassTty (a test's own folder).
bool EmptyUartSlotAt(const std::string& Device, const std::string& SysClassTty = "/sys/class/tty");

// A tty driven through termios2 ioctls, poll() and two eventfds: one that a
// change of the event mask signals, one that CancelIo() signals.
class LinuxSerialDevice final : public SerialDevice {
public:
    LinuxSerialDevice();
    ~LinuxSerialDevice() override;

    int Open(int comNumber) override;
    // Opens a tty by its path (the pseudo-terminals of tests and tools).
    int OpenPath(const std::string& path);
    void Close() override;

    int GetSettings(SerialSettings& settings) override;
    int SetSettings(const SerialSettings& settings) override;
    int ModemStatus(std::uint32_t& bits) override;
    int SetLine(SerialLine line, bool on) override;
    int Queues(SerialQueues& queues) override;
    bool ReportsOutputQueue() const override { return !pseudoTerminal_; }
    int Write(const std::uint8_t* data, int n, int& written) override;
    // On a pseudo-terminal: what its far end has not taken into its own
    // line discipline yet is discarded (Linux keeps the up to 4 KB it
    // has, which the far end reads first).
    int ReplaceUnsent(const std::uint8_t* data, int n) override;
    int Read(std::uint8_t* data, int n, int& got) override;
    int SetEventMask(std::uint32_t mask) override;
    int PollEvent(std::uint32_t& mask) override;
    int WaitEvent(std::uint32_t& mask) override;
    void CancelIo() override;

private:
    // The line counters that tell events apart, as last seen by the waiter.
    struct Counters {
        std::uint32_t modem = 0;  // TIOCM_* bits
        int cts = 0, dsr = 0, rng = 0, dcd = 0, brk = 0, errors = 0;
    };

    std::uint32_t CollectEvents();
    bool ReadCounters(Counters& c);
    int HangUpError() const;

    // The flow-control flags (termios bits) of the device when this object
    // last closed it: opening that device again restores them.
    struct KeptFlow {
        bool valid = false;
        dev_t device = 0;
        unsigned int iflag = 0;    // IXON, IXOFF
        unsigned int cflag = 0;    // CRTSCTS
    };

    // The terminal's settings from before this object opened it, put back at
    // closing, as a serial library does: a terminal that is someone else's
    // afterwards (a pseudo-terminal a shell gets next) must not stay raw.
    struct SavedTerminal;
    std::unique_ptr<SavedTerminal> before_;
    int restoreSlot_ = -1;  // where a fatal signal finds before_'s settings

    int fd_ = -1;
    dev_t device_ = 0;  // which device is open (st_rdev)
    bool pseudoTerminal_ = false;
    KeptFlow kept_;
    int maskFd_ = -1;
    int cancelFd_ = -1;
    bool hasModem_ = false;   // the driver has modem lines (TIOCMGET works)
    bool hasIcount_ = false;  // and line counters (TIOCGICOUNT works)
    std::atomic<std::uint32_t> mask_{0};
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> txPending_{false};  // written since output last ran empty

    // Bytes taken by Read() so far; with what the driver holds, the number of
    // bytes ever arrived, which tells new arrivals from old ones still waiting.
    std::mutex rxMutex_;
    std::uint64_t taken_ = 0;

    // Touched only by the thread that waits for events.
    std::uint64_t seenArrived_ = 0;
    Counters seen_;
};

} // namespace platform
