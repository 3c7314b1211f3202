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

[[noreturn]] void fail(const std::string& what, int error)
{
    throw std::runtime_error(what + ": " + std::strerror(error));
}

void closeIfOpen(int& fd)
{
    if (fd >= 0)
        close(fd);
    fd = -1;
}

int openDeviceFd(const std::string& path, int rate)
{
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    // Not every device is a terminal (a FIFO serves for scripts); those just
    // have no line settings.
    if (!makeRawLine(fd, rate) && errno != ENOTTY) {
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

std::unique_ptr<BoardLine> BoardLine::createPseudoTerminal(int rate)
{
    int master = -1;
    int slave = -1;
    char name[256] = {};
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0)
        fail("cannot create a pseudo-terminal", errno);
    // The master's settings are the terminal's: raw from the start, so bytes
    // from a writer that does not set up the line arrive unchanged.
    const int flags = fcntl(master, F_GETFL);
    if (fcntl(master, F_SETFL, flags | O_NONBLOCK) != 0 || fcntl(master, F_SETFD, FD_CLOEXEC) != 0 ||
        fcntl(slave, F_SETFD, FD_CLOEXEC) != 0 || !makeRawLine(master, rate)) {
        const int error = errno;
        close(master);
        close(slave);
        fail("cannot set up the pseudo-terminal", error);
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

std::unique_ptr<BoardLine> BoardLine::openDevice(const std::string& path, int rate)
{
    const int fd = openDeviceFd(path, rate);
    if (fd < 0)
        fail("cannot open " + path, errno);
    std::unique_ptr<BoardLine> line(new BoardLine(fd, -1, -1, path));
    struct stat st{};
    line->isFile_ = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    return line;
}

BoardLine::~BoardLine()
{
    closeIfOpen(watchFd_);
    closeIfOpen(slaveFd_);
    closeIfOpen(fd_);
}

bool BoardLine::readAvailable(std::vector<std::uint8_t>& out, std::size_t limit)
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
            closeIfOpen(fd_);
            return true;
        }
        // 0 (end of file) or EIO: the other side is gone.
        return false;
    }
    return true;
}

void BoardLine::drop()
{
    // Our own terminal cannot go away; only a device is let go of.
    if (!isPseudoTerminal_)
        closeIfOpen(fd_);
}

bool BoardLine::reopen(int rate)
{
    if (isPseudoTerminal_)
        return true;
    if (fd_ < 0)
        fd_ = openDeviceFd(path_, rate);
    return fd_ >= 0;
}

void BoardLine::handleWatch()
{
    char buffer[4096];
    while (read(watchFd_, buffer, sizeof buffer) > 0) {
    }
    ioctl(slaveFd_, TIOCNXCL);
}

bool BoardLine::setRate(int rate)
{
    return fd_ >= 0 && setLineRate(fd_, rate);
}

} // namespace boardsim
