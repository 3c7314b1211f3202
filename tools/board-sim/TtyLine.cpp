#include "tools/board-sim/TtyLine.h"

// The kernel's termios2 carries arbitrary rates; glibc's termios cannot, and
// its header clashes with this one, so this unit uses the kernel's alone.
#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace boardsim {

namespace {

// Speed constant for the rates that have one, BOTHER otherwise.
unsigned SpeedCode(int rate)
{
    switch (rate) {
    case 110: return B110;
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    default: return BOTHER;
    }
}

void PutRate(termios2& t, int rate)
{
    const unsigned code = SpeedCode(rate);
    t.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
    t.c_cflag |= code | (code << IBSHIFT);
    t.c_ispeed = static_cast<speed_t>(rate);
    t.c_ospeed = static_cast<speed_t>(rate);
}

} // namespace

bool MakeRawLine(int fd, int rate)
{
    termios2 t{};
    if (ioctl(fd, TCGETS2, &t) != 0)
        return false;
    t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY);
    t.c_oflag &= ~OPOST;
    t.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
    t.c_cflag |= CS8 | CREAD | CLOCAL;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    PutRate(t, rate);
    return ioctl(fd, TCSETS2, &t) == 0;
}

bool SetLineRate(int fd, int rate)
{
    termios2 t{};
    if (ioctl(fd, TCGETS2, &t) != 0)
        return false;
    PutRate(t, rate);
    return ioctl(fd, TCSETS2, &t) == 0;
}

std::optional<int> LineRate(int fd)
{
    termios2 t{};
    if (ioctl(fd, TCGETS2, &t) != 0)
        return std::nullopt;
    return static_cast<int>(t.c_ospeed);
}

} // namespace boardsim
