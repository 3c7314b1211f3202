#include "platform/serial/LinuxSerialDevice.h"
#include "platform/EmergencyStop.h"

#include "platform/serial/SimulatorLink.h"
#include "platform/settings/ConfigFolder.h"

// termios2 (any rate through BOTHER) comes from the kernel's own header, which
// cannot be mixed with <termios.h>; everything here goes through ioctl().
#include <asm/termbits.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string_view>
#include <utility>

namespace platform {

namespace {

// Terminals whose settings go back as they were found also when the process
// dies without closing them (a crash, an abort, an exit from inside a
// library): a fixed table, which a signal handler may read. It is the last
// step of the program's emergency stop, after the stop frames, which must
// leave at the rate the port set. SIGKILL and a power cut leave them as the
// port set them.
struct Restorable {
    std::atomic<int> fd{-1};
    termios2 settings{};
};
constexpr std::size_t kRestorableSlots = 16;
Restorable restorable[kRestorableSlots];
std::once_flag emergencyStepRegistered;

void GiveTerminalsBack() noexcept
{
    for (Restorable& slot : restorable) {
        const int fd = slot.fd.load(std::memory_order_acquire);
        if (fd < 0)
            continue;
        // What is still queued (the stop frames) goes out at the port's rate
        // first; a stalled line gets a third of a second, no more.
        for (int i = 0; i < 30; ++i) {
            int queued = 0;
            if (::ioctl(fd, TIOCOUTQ, &queued) != 0 || queued <= 0)
                break;
            ::poll(nullptr, 0, 10);
        }
        ::ioctl(fd, TCSETS2, &slot.settings);
    }
}

// Notes fd's settings to be given back if the program dies with it open;
// the slot, or none when the table is full.
int RememberTerminal(int fd, const termios2& settings)
{
    std::call_once(emergencyStepRegistered, [] {
        EmergencyStop::Install();
        EmergencyStop::AfterStop(GiveTerminalsBack);
    });
    for (std::size_t i = 0; i < kRestorableSlots; ++i) {
        int expected = -1;
        // Taken with -2 until its settings are in place.
        if (restorable[i].fd.compare_exchange_strong(expected, -2)) {
            restorable[i].settings = settings;
            restorable[i].fd.store(fd, std::memory_order_release);
            return static_cast<int>(i);
        }
    }
    return -1;
}

void ForgetTerminal(int slot)
{
    if (slot >= 0)
        restorable[slot].fd.store(-1, std::memory_order_release);
}

// How often a wait looks again at what poll() cannot wait for: the modem
// lines (their only blocking wait, TIOCMIWAIT, cannot be woken to close the
// port), the output running empty, and arrivals while older bytes still wait
// unread. An idle pseudo-terminal needs none of these and never wakes.
constexpr int kRecheckMs = 100;

struct SpeedCode {
    int rate;
    speed_t code;
};

constexpr SpeedCode kSpeedCodes[] = {
    {50, B50},         {75, B75},           {110, B110},         {134, B134},
    {150, B150},       {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},     {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},     {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200}, {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000}, {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

// Rates with a B constant use it, as old drivers expect; the others (14400,
// 56000, 128000, 256000, ...) are given in bit/s with BOTHER.
speed_t ToSpeedCode(int rate)
{
    for (const SpeedCode& s : kSpeedCodes)
        if (s.rate == rate)
            return s.code;
    return BOTHER;
}

int LastError()
{
    return errno != 0 ? errno : EIO;
}

int CloseQuietly(int& fd)
{
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
    return 0;
}

void DrainEventFd(int fd)
{
    eventfd_t value;
    while (::eventfd_read(fd, &value) == 0) {
    }
}

std::uint32_t ToModemStatus(int tiocm)
{
    std::uint32_t bits = 0;
    if (tiocm & TIOCM_CTS)
        bits |= MS_CTS_ON;
    if (tiocm & TIOCM_DSR)
        bits |= MS_DSR_ON;
    if (tiocm & TIOCM_RNG)
        bits |= MS_RING_ON;
    if (tiocm & TIOCM_CAR)
        bits |= MS_RLSD_ON;
    return bits;
}

} // namespace

std::string SerialPortLinkPath(int comNumber, const char* xdgConfigHome, const char* home)
{
    const std::string folder = UserConfigFolder(xdgConfigHome, home);
    if (folder.empty())
        return {};
    return folder + "/ports/COM" + std::to_string(comNumber);
}

std::string SerialPortLinkPath(int comNumber)
{
    return SerialPortLinkPath(comNumber, std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
}

std::string SystemPortLinkFolder(const char* override)
{
    if (override && override[0] == '/')
        return override;
    return "/etc/xdg/Vandermolt/ports";
}

std::string SystemPortLinkFolder()
{
    return SystemPortLinkFolder(std::getenv("KELMARIS_SYSTEM_PORTS"));
}

std::string SystemPortLinkPath(int comNumber)
{
    return SystemPortLinkFolder() + "/COM" + std::to_string(comNumber);
}

std::string PortLinkInForce(int comNumber)
{
    for (const std::string& link : {SerialPortLinkPath(comNumber), SystemPortLinkPath(comNumber)}) {
        struct stat st;
        if (!link.empty() && ::lstat(link.c_str(), &st) == 0)
            return link;
    }
    return {};
}

std::string SerialPortPath(int comNumber)
{
    if (comNumber < 1)
        return {};
    if (std::string link = PortLinkInForce(comNumber); !link.empty())
        return link;
    return "/dev/ttyS" + std::to_string(comNumber - 1);
}

bool EmptyUartSlot(const std::string& SysTtyEntry)
{
    std::ifstream in(SysTtyEntry + "/type");
    std::string type;
    return in && std::getline(in, type) && type == "0";
}

bool EmptyUartSlotAt(const std::string& Device, const std::string& SysClassTty)
{
    std::error_code error;
    const std::filesystem::path node = std::filesystem::canonical(Device, error);
    return !error && node.filename().string().starts_with("ttyS") &&
           EmptyUartSlot((std::filesystem::path(SysClassTty) / node.filename()).string());
}

struct LinuxSerialDevice::SavedTerminal {
    termios2 settings;
};

LinuxSerialDevice::LinuxSerialDevice() = default;

LinuxSerialDevice::~LinuxSerialDevice()
{
    Close();
}

int LinuxSerialDevice::Open(int comNumber)
{
    const std::string path = SerialPortPath(comNumber);
    if (path.empty())
        return ENOENT;
    // The pseudo-terminal of a simulator that no longer runs is some other
    // program's by now, a user's shell perhaps: it gets no motor frames.
    if (IsStaleSimulatorLink(path))
        return ESTALE;
    // Most PCs have /dev/ttyS0 whether or not a connector is fitted: opening
    // one with no UART behind it would show the port open with no robot there.
    if (EmptyUartSlotAt(path))
        return ENODEV;
    return OpenPath(path);
}

int LinuxSerialDevice::OpenPath(const std::string& path)
{
    if (fd_ >= 0)
        return EBUSY;
    // O_NOCTTY: a console must never become the terminal that controls us.
    // O_NONBLOCK: every wait is a poll() that closing can end.
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return LastError();
    struct stat st;
    if (!::isatty(fd) || ::fstat(fd, &st) != 0) {
        CloseQuietly(fd);
        return ENOTTY;
    }
    // Use by this port alone, as far as Linux allows: the lock keeps out
    // whoever asks for it (our own ports included), TIOCEXCL refuses every
    // later opening by a process without CAP_SYS_ADMIN. A process that had
    // the device open before, without the lock, is not kept out.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno == EWOULDBLOCK ? EBUSY : LastError();
        CloseQuietly(fd);
        return error;
    }
    ::ioctl(fd, TIOCEXCL);

    termios2 t{};
    if (::ioctl(fd, TCGETS2, &t) != 0) {
        const int error = LastError();
        ::ioctl(fd, TIOCNXCL);
        CloseQuietly(fd);
        return error;
    }
    before_ = std::make_unique<SavedTerminal>(SavedTerminal{t});
    // Raw bytes both ways. XON/XOFF is a default of Linux terminals, made for
    // typed text, and is off until asked for: with IXON a 0x13 that reaches
    // us (the board sends nothing, but noise or a board starting up may)
    // would stop our output until a 0x11 came, and IXOFF would slip bytes of
    // its own in between the protocol's frames. RTS/CTS stays as the driver
    // has it. A device opened again keeps the flow control it had when this
    // object closed it, as a serial driver keeps its settings, so that a
    // FlowControl written while open still holds after a reopen.
    t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY);
    if (kept_.valid && kept_.device == st.st_rdev) {
        t.c_iflag |= kept_.iflag & (IXON | IXOFF);
        t.c_cflag = (t.c_cflag & ~CRTSCTS) | (kept_.cflag & CRTSCTS);
    }
    t.c_oflag &= ~OPOST;
    t.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag |= CREAD | CLOCAL;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    ::ioctl(fd, TCSETS2, &t);

    maskFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    cancelFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (maskFd_ < 0 || cancelFd_ < 0) {
        const int error = LastError();
        CloseQuietly(maskFd_);
        CloseQuietly(cancelFd_);
        // The terminal goes back as it was found, as at a closing.
        ::ioctl(fd, TCSETS2, &before_->settings);
        before_.reset();
        ::ioctl(fd, TIOCNXCL);
        CloseQuietly(fd);
        return error;
    }
    fd_ = fd;
    device_ = st.st_rdev;
    // The terminal ends of Unix98 pseudo-terminals have majors 136 to 143.
    pseudoTerminal_ = major(st.st_rdev) >= 136 && major(st.st_rdev) <= 143;
    restoreSlot_ = RememberTerminal(fd_, before_->settings);
    // A program that dies without closing us (a crash) still has a line
    // to tell the board to stand on.
    EmergencyStop::Publish(fd_);

    int tiocm = 0;
    hasModem_ = ::ioctl(fd_, TIOCMGET, &tiocm) == 0;
    serial_icounter_struct icount{};
    hasIcount_ = ::ioctl(fd_, TIOCGICOUNT, &icount) == 0;
    mask_ = 0;
    cancelled_ = false;
    txPending_ = false;
    {
        std::lock_guard lock(rxMutex_);
        taken_ = 0;
    }
    // Bytes that are already waiting count as arrived: the first wait reports them.
    seenArrived_ = 0;
    seen_ = Counters{};
    ReadCounters(seen_);
    return 0;
}

void LinuxSerialDevice::Close()
{
    if (fd_ < 0)
        return;
    // Before the number can be given to another file.
    EmergencyStop::Withdraw(fd_);
    termios2 t{};
    if (::ioctl(fd_, TCGETS2, &t) == 0)
        kept_ = KeptFlow{true, device_, t.c_iflag & (IXON | IXOFF), t.c_cflag & CRTSCTS};
    // The port has let the line send what it could before closing. What
    // the driver still holds after a closing gave up (CancelIo) is
    // discarded, or a line that flow control holds would keep Close() in
    // the kernel for up to half a minute. After a drain nothing is thrown
    // away: a pseudo-terminal, which never reports what its far end has not
    // read yet, would lose the last frames (the robot's stop among them).
    // A pseudo-terminal's flush would drop what its far end has not read
    // from an arbitrary byte on, cutting a frame that the next opening's
    // first bytes would complete; it never holds Close() up, so nothing of
    // it is discarded.
    int outQue = 0;
    const bool leftOver = ::ioctl(fd_, TIOCOUTQ, &outQue) == 0 && outQue > 0;
    ::ioctl(fd_, TCFLSH, (cancelled_ || leftOver) && !pseudoTerminal_ ? TCIOFLUSH : TCIFLUSH);
    if (before_)
        ::ioctl(fd_, TCSETS2, &before_->settings);
    before_.reset();
    ForgetTerminal(std::exchange(restoreSlot_, -1));
    // The exclusive flag belongs to the tty, not to our descriptor: clear it
    // or the next opening (by a user without privileges) would be refused.
    ::ioctl(fd_, TIOCNXCL);
    CloseQuietly(fd_);
    CloseQuietly(maskFd_);
    CloseQuietly(cancelFd_);
    hasModem_ = false;
    hasIcount_ = false;
}

int LinuxSerialDevice::GetSettings(SerialSettings& settings)
{
    termios2 t{};
    if (fd_ < 0)
        return EBADF;
    if (::ioctl(fd_, TCGETS2, &t) != 0)
        return LastError();
    settings.baudRate = static_cast<int>(t.c_ospeed);
    switch (t.c_cflag & CSIZE) {
    case CS5: settings.byteSize = 5; break;
    case CS6: settings.byteSize = 6; break;
    case CS7: settings.byteSize = 7; break;
    default: settings.byteSize = 8; break;
    }
    if (!(t.c_cflag & PARENB))
        settings.parity = SerialParity::None;
    else if (t.c_cflag & CMSPAR)
        settings.parity = (t.c_cflag & PARODD) ? SerialParity::Mark : SerialParity::Space;
    else
        settings.parity = (t.c_cflag & PARODD) ? SerialParity::Odd : SerialParity::Even;
    // The UART sends 1.5 stop bits for "two" when characters have 5 bits.
    if (!(t.c_cflag & CSTOPB))
        settings.stopBits = SerialStopBits::One;
    else
        settings.stopBits = (t.c_cflag & CSIZE) == CS5 ? SerialStopBits::OneAndHalf : SerialStopBits::Two;
    settings.outX = (t.c_iflag & IXON) != 0;
    settings.inX = (t.c_iflag & IXOFF) != 0;
    settings.ctsRts = (t.c_cflag & CRTSCTS) != 0;
    return 0;
}

int LinuxSerialDevice::SetSettings(const SerialSettings& settings)
{
    if (fd_ < 0)
        return EBADF;
    if (settings.baudRate <= 0 || settings.byteSize < 5 || settings.byteSize > 8)
        return EINVAL;
    termios2 t{};
    if (::ioctl(fd_, TCGETS2, &t) != 0)
        return LastError();

    const speed_t code = ToSpeedCode(settings.baudRate);
    t.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
    t.c_cflag |= code | (code << IBSHIFT);
    t.c_ispeed = t.c_ospeed = static_cast<speed_t>(settings.baudRate);

    static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    t.c_cflag = (t.c_cflag & ~CSIZE) | kSizes[settings.byteSize - 5];

    t.c_cflag &= ~(PARENB | PARODD | CMSPAR);
    switch (settings.parity) {
    case SerialParity::None: break;
    case SerialParity::Odd: t.c_cflag |= PARENB | PARODD; break;
    case SerialParity::Even: t.c_cflag |= PARENB; break;
    case SerialParity::Mark: t.c_cflag |= PARENB | CMSPAR | PARODD; break;
    case SerialParity::Space: t.c_cflag |= PARENB | CMSPAR; break;
    }

    // Linux knows one or two stop bits. 1.5 becomes two: the UART itself
    // sends 1.5 for "two" with 5-bit characters, and with longer characters
    // a receiver that expects 1.5 accepts 2.
    if (settings.stopBits == SerialStopBits::One)
        t.c_cflag &= ~CSTOPB;
    else
        t.c_cflag |= CSTOPB;

    t.c_iflag &= ~(IXON | IXOFF | IXANY);
    if (settings.outX)
        t.c_iflag |= IXON;
    if (settings.inX)
        t.c_iflag |= IXOFF;
    // Linux has no DSR/DTR handshake: hardware flow control is RTS/CTS.
    if (settings.ctsRts)
        t.c_cflag |= CRTSCTS;
    else
        t.c_cflag &= ~CRTSCTS;

    if (::ioctl(fd_, TCSETS2, &t) != 0)
        return LastError();
    return 0;
}

int LinuxSerialDevice::ModemStatus(std::uint32_t& bits)
{
    if (fd_ < 0)
        return EBADF;
    int tiocm = 0;
    if (::ioctl(fd_, TIOCMGET, &tiocm) != 0)
        return LastError();
    bits = ToModemStatus(tiocm);
    return 0;
}

int LinuxSerialDevice::SetLine(SerialLine line, bool on)
{
    if (fd_ < 0)
        return EBADF;
    int bit = line == SerialLine::DTR ? TIOCM_DTR : TIOCM_RTS;
    if (::ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bit) != 0)
        return LastError();
    return 0;
}

int LinuxSerialDevice::Queues(SerialQueues& queues)
{
    if (fd_ < 0)
        return EBADF;
    int inQue = 0;
    int outQue = 0;
    if (::ioctl(fd_, FIONREAD, &inQue) != 0 || ::ioctl(fd_, TIOCOUTQ, &outQue) != 0)
        return LastError();
    queues.inQue = inQue;
    queues.outQue = outQue;
    return 0;
}

int LinuxSerialDevice::HangUpError() const
{
    pollfd p{fd_, 0, 0};
    if (::poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)))
        return EIO;
    return 0;
}

int LinuxSerialDevice::Write(const std::uint8_t* data, int n, int& written)
{
    written = 0;
    if (fd_ < 0)
        return EBADF;
    while (written < n) {
        // The program is dying and has told the board to stand: a refresh
        // written now, behind the stop, would start it again. Asked before
        // every piece, as a stop may go out while a frame waits for room.
        if (EmergencyStop::Sent()) {
            written = n;
            return 0;
        }
        if (cancelled_)
            return ECANCELED;
        const ssize_t r = ::write(fd_, data + written, static_cast<std::size_t>(n - written));
        if (r > 0) {
            written += static_cast<int>(r);
            txPending_ = true;
            continue;
        }
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0 && errno != EAGAIN)
            return LastError();
        // The driver is full (a slow line, or flow control holding it).
        pollfd p[2] = {{fd_, POLLOUT, 0}, {cancelFd_, POLLIN, 0}};
        if (::poll(p, 2, -1) < 0 && errno != EINTR)
            return LastError();
        if (p[1].revents & POLLIN)
            return ECANCELED;
        if (p[0].revents & (POLLHUP | POLLERR | POLLNVAL))
            return EIO;
    }
    return 0;
}

int LinuxSerialDevice::ReplaceUnsent(const std::uint8_t* data, int n)
{
    if (fd_ < 0)
        return EBADF;
    if (!pseudoTerminal_)
        return ENOTSUP;
    if (n <= 0)
        return 0;
    if (!EmergencyStop::WriteInstead(fd_, data, static_cast<std::size_t>(n)))
        return EAGAIN;
    txPending_ = true;
    return 0;
}

int LinuxSerialDevice::Read(std::uint8_t* data, int n, int& got)
{
    got = 0;
    if (fd_ < 0)
        return EBADF;
    if (n <= 0)
        return 0;
    std::lock_guard lock(rxMutex_);
    const ssize_t r = ::read(fd_, data, static_cast<std::size_t>(n));
    if (r > 0) {
        got = static_cast<int>(r);
        taken_ += static_cast<std::uint64_t>(r);
        return 0;
    }
    if (r == 0 || errno == EAGAIN || errno == EINTR)
        return 0;
    return LastError();
}

int LinuxSerialDevice::SetEventMask(std::uint32_t mask)
{
    if (fd_ < 0)
        return EBADF;
    mask_ = mask;
    ::eventfd_write(maskFd_, 1);
    return 0;
}

bool LinuxSerialDevice::ReadCounters(Counters& c)
{
    bool ok = true;
    if (hasModem_) {
        int tiocm = 0;
        if (::ioctl(fd_, TIOCMGET, &tiocm) == 0)
            c.modem = static_cast<std::uint32_t>(tiocm);
        else
            ok = false;
    }
    if (hasIcount_) {
        serial_icounter_struct ic{};
        if (::ioctl(fd_, TIOCGICOUNT, &ic) == 0) {
            c.cts = ic.cts;
            c.dsr = ic.dsr;
            c.rng = ic.rng;
            c.dcd = ic.dcd;
            c.brk = ic.brk;
            c.errors = ic.frame + ic.overrun + ic.parity + ic.buf_overrun;
        } else {
            ok = false;
        }
    }
    return ok;
}

// Everything that happened since the waiter last looked; the snapshots move on.
std::uint32_t LinuxSerialDevice::CollectEvents()
{
    std::uint32_t events = 0;
    {
        std::lock_guard lock(rxMutex_);
        int inQue = 0;
        if (::ioctl(fd_, FIONREAD, &inQue) == 0) {
            const std::uint64_t arrived = taken_ + static_cast<std::uint64_t>(inQue);
            if (arrived > seenArrived_)
                events |= EV_RXCHAR;
            seenArrived_ = arrived;
        }
    }
    if (txPending_) {
        int outQue = 0;
        if (::ioctl(fd_, TIOCOUTQ, &outQue) == 0 && outQue == 0) {
            txPending_ = false;
            events |= EV_TXEMPTY;
        }
    }
    if (hasModem_ || hasIcount_) {
        Counters now = seen_;
        if (ReadCounters(now)) {
            const std::uint32_t changed = now.modem ^ seen_.modem;
            if (now.cts != seen_.cts || (changed & TIOCM_CTS))
                events |= EV_CTS;
            if (now.dsr != seen_.dsr || (changed & TIOCM_DSR))
                events |= EV_DSR;
            if (now.dcd != seen_.dcd || (changed & TIOCM_CAR))
                events |= EV_RLSD;
            if (now.rng != seen_.rng || (changed & TIOCM_RNG))
                events |= EV_RING;
            if (now.brk != seen_.brk)
                events |= EV_BREAK;
            if (now.errors != seen_.errors)
                events |= EV_ERR;
            seen_ = now;
        }
    }
    return events;
}

int LinuxSerialDevice::PollEvent(std::uint32_t& mask)
{
    if (fd_ < 0)
        return EBADF;
    if (cancelled_)
        return ECANCELED;
    // A new wait begins: a change of the mask that came before it is no
    // reason to end it.
    DrainEventFd(maskFd_);
    if (const int error = HangUpError())
        return error;
    const std::uint32_t events = CollectEvents() & mask_;
    if (events == 0)
        return EAGAIN;
    mask = events;
    return 0;
}

int LinuxSerialDevice::WaitEvent(std::uint32_t& mask)
{
    if (fd_ < 0)
        return EBADF;
    for (;;) {
        if (cancelled_)
            return ECANCELED;
        const std::uint32_t wanted = mask_;
        const std::uint32_t events = CollectEvents() & wanted;
        if (events != 0) {
            mask = events;
            return 0;
        }

        // Arrivals wake poll() only while nothing waits unread: with bytes
        // in the driver POLLIN would stay set and the wait would spin.
        int timeout = -1;
        short fdEvents = 0;
        if (wanted & EV_RXCHAR) {
            int inQue = 0;
            if (::ioctl(fd_, FIONREAD, &inQue) == 0 && inQue == 0)
                fdEvents = POLLIN;
            else
                timeout = kRecheckMs;
        }
        if ((wanted & EV_TXEMPTY) && txPending_)
            timeout = kRecheckMs;
        if ((hasModem_ || hasIcount_) && (wanted & (EV_CTS | EV_DSR | EV_RLSD | EV_RING | EV_BREAK | EV_ERR)) &&
            timeout < 0)
            timeout = kRecheckMs;

        pollfd p[3] = {{fd_, fdEvents, 0}, {maskFd_, POLLIN, 0}, {cancelFd_, POLLIN, 0}};
        if (::poll(p, 3, timeout) < 0) {
            if (errno == EINTR)
                continue;
            return LastError();
        }
        if (p[2].revents & POLLIN)
            return ECANCELED;
        if (p[1].revents & POLLIN) {
            DrainEventFd(maskFd_);
            mask = 0;
            return 0;
        }
        if (p[0].revents & (POLLHUP | POLLERR | POLLNVAL))
            return EIO;
    }
}

void LinuxSerialDevice::CancelIo()
{
    cancelled_ = true;
    if (cancelFd_ >= 0)
        ::eventfd_write(cancelFd_, 1);
}

} // namespace platform
