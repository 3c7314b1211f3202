#include "tools/board-sim/BoardLine.h"

#include "tools/board-sim/TtyLine.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <pty.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace boardsim {

namespace {

[[noreturn]] void Fail(const std::string& what, int error)
{
    throw std::runtime_error(what + ": " + std::strerror(error));
}

void CloseIfOpen(int& fd)
{
    if (fd >= 0)
        close(fd);
    fd = -1;
}

int OpenDeviceFd(const std::string& path, int rate)
{
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    // Not every device is a terminal (a FIFO serves for scripts); those just
    // have no line settings.
    if (!MakeRawLine(fd, rate) && errno != ENOTTY) {
        const int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

} // namespace

BoardLine::BoardLine(int fd, int slaveFd, int watchFd, std::string path)
    : fd_(fd), slaveFd_(slaveFd), watchFd_(watchFd), path_(std::move(path)), isPseudoTerminal_(slaveFd >= 0)
{
}

std::unique_ptr<BoardLine> BoardLine::CreatePseudoTerminal(int rate)
{
    int master = -1;
    int slave = -1;
    char name[256] = {};
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0)
        Fail("cannot create a pseudo-terminal", errno);
    // The master's settings are the terminal's: raw from the start, so bytes
    // from a writer that does not set up the line arrive unchanged.
    const int flags = fcntl(master, F_GETFL);
    if (fcntl(master, F_SETFL, flags | O_NONBLOCK) != 0 || fcntl(master, F_SETFD, FD_CLOEXEC) != 0 ||
        fcntl(slave, F_SETFD, FD_CLOEXEC) != 0 || !MakeRawLine(master, rate)) {
        const int error = errno;
        close(master);
        close(slave);
        Fail("cannot set up the pseudo-terminal", error);
    }
    // Keeping our own descriptor of the terminal open means the master never
    // sees a hang-up between two consoles, which would otherwise make every
    // poll return at once, and the terminal stays the same across restarts.
    //
    // The terminal lives as long as our master, so an exclusive-use flag a
    // console sets would outlast it and lock every later, unprivileged
    // console out; the closes are watched to clear it.
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch >= 0 && inotify_add_watch(watch, name, IN_CLOSE_WRITE | IN_CLOSE_NOWRITE) < 0) {
        close(watch);
        return std::unique_ptr<BoardLine>(new BoardLine(master, slave, -1, name));
    }
    return std::unique_ptr<BoardLine>(new BoardLine(master, slave, watch, name));
}

std::unique_ptr<BoardLine> BoardLine::OpenDevice(const std::string& path, int rate)
{
    const int fd = OpenDeviceFd(path, rate);
    if (fd < 0)
        Fail("cannot open " + path, errno);
    std::unique_ptr<BoardLine> line(new BoardLine(fd, -1, -1, path));
    struct stat st{};
    line->isFile_ = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    return line;
}

BoardLine::~BoardLine()
{
    CloseIfOpen(watchFd_);
    CloseIfOpen(slaveFd_);
    CloseIfOpen(fd_);
}

bool BoardLine::ReadAvailable(std::vector<std::uint8_t>& out, std::size_t limit)
{
    if (fd_ < 0)
        return false;
    std::uint8_t buffer[4096];
    // Bounded, so a writer that never pauses cannot keep the loop from its
    // other duties; what is left is read on the next pass.
    for (int pass = 0; pass < 16 && limit > 0; ++pass) {
        const ssize_t n = read(fd_, buffer, std::min(sizeof buffer, limit));
        if (n > 0) {
            out.insert(out.end(), buffer, buffer + n);
            limit -= static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return true;
        // A file ends where its recording ends; opened again, it would
        // replay the same frames over and over.
        if (n == 0 && isFile_) {
            CloseIfOpen(fd_);
            return true;
        }
        // 0 (end of file) or EIO: the other side is gone.
        return false;
    }
    return true;
}

void BoardLine::Drop()
{
    // Our own terminal cannot go away; only a device is let go of.
    if (!isPseudoTerminal_)
        CloseIfOpen(fd_);
}

bool BoardLine::Reopen(int rate)
{
    if (isPseudoTerminal_)
        return true;
    if (fd_ < 0)
        fd_ = OpenDeviceFd(path_, rate);
    return fd_ >= 0;
}

void BoardLine::HandleWatch()
{
    char buffer[4096];
    while (read(watchFd_, buffer, sizeof buffer) > 0) {
    }
    ioctl(slaveFd_, TIOCNXCL);
}

bool BoardLine::SetRate(int rate)
{
    return fd_ >= 0 && SetLineRate(fd_, rate);
}

} // namespace boardsim
