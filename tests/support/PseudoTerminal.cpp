/*
 * Gives tests a pseudo-terminal pair in place of a serial line, and a temporary configuration
 * folder whose COM links can lead to it. What a test sends enters at the controlling side and
 * comes out at the terminal end; what it receives travels the other way. Both descriptors are
 * non-blocking, so waiting is done with poll.
 */
#include "tests/support/PseudoTerminal.h"

#include <asm/termbits.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

PseudoTerminal::PseudoTerminal()
{
    // O_NOCTTY keeps the pair from becoming the test's own controlling terminal; O_CLOEXEC keeps
    // it out of programs the test starts, where an inherited copy would hold the line up after
    // HangUp.
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
        throw std::runtime_error("no pseudo-terminal");
    char name[128];
    if (::ptsname_r(master_, name, sizeof name) != 0)
        throw std::runtime_error("no pseudo-terminal name");
    path_ = name;
    // While this end stays open, the port can close and reopen its own without the controlling
    // side seeing a hang-up.
    terminal_ = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (terminal_ < 0)
        throw std::runtime_error("cannot open " + path_);
}

PseudoTerminal::~PseudoTerminal()
{
    HangUp();
    if (terminal_ >= 0)
        ::close(terminal_);
}

void PseudoTerminal::Send(const std::vector<std::uint8_t>& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t r = ::write(master_, bytes.data() + done, bytes.size() - done);
        if (r > 0) {
            done += static_cast<std::size_t>(r);
            continue;
        }
        if (r < 0 && errno != EAGAIN && errno != EINTR)
            throw std::runtime_error("write to pseudo-terminal failed");
        // No room in the terminal: wait up to 100 ms for some, then try again. Send has no time
        // limit of its own and returns once everything is taken.
        pollfd p{master_, POLLOUT, 0};
        ::poll(&p, 1, 100);
    }
}

std::vector<std::uint8_t> PseudoTerminal::Receive(std::size_t count, std::chrono::milliseconds timeout)
{
    std::vector<std::uint8_t> got;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (got.size() < count) {
        // Cut to whole milliseconds, so less than one left counts as time up.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd p{master_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            continue;
        std::uint8_t buf[4096];
        // Asks for no more than is still missing; further bytes stay in the terminal for the next
        // Receive.
        const ssize_t r = ::read(master_, buf, std::min(sizeof buf, count - got.size()));
        if (r > 0)
            got.insert(got.end(), buf, buf + r);
        else if (r < 0 && errno != EAGAIN && errno != EINTR)
            break;
        else if (r == 0)
            break;
    }
    return got;
}

void PseudoTerminal::HangUp()
{
    if (master_ >= 0) {
        ::close(master_);
        // Makes a second call, such as the destructor's, do nothing.
        master_ = -1;
    }
}

PseudoTerminal::Line PseudoTerminal::GetLine() const
{
    // termios2 holds the speeds as plain numbers, so rates without a B constant can be read too.
    termios2 t{};
    if (::ioctl(terminal_, TCGETS2, &t) != 0)
        throw std::runtime_error("TCGETS2 failed");
    Line l;
    l.outputSpeed = t.c_ospeed;
    l.inputSpeed = t.c_ispeed;
    l.twoStopBits = (t.c_cflag & CSTOPB) != 0;
    l.ctsRts = (t.c_cflag & CRTSCTS) != 0;
    l.xonOut = (t.c_iflag & IXON) != 0;
    l.xonIn = (t.c_iflag & IXOFF) != 0;
    l.canonical = (t.c_lflag & ICANON) != 0;
    l.echo = (t.c_lflag & ECHO) != 0;
    return l;
}

PortLinks::PortLinks()
{
    char pattern[] = "/tmp/serial-test-XXXXXX";
    if (!::mkdtemp(pattern))
        throw std::runtime_error("no temporary folder");
    home_ = pattern;
    std::filesystem::create_directories(home_ + "/Vandermolt/ports");
    // An unset variable and an empty one are told apart, so that the destructor restores exactly
    // what was there.
    if (const char* old = std::getenv("XDG_CONFIG_HOME")) {
        hadOldValue_ = true;
        oldValue_ = old;
    }
    ::setenv("XDG_CONFIG_HOME", home_.c_str(), 1);
}

PortLinks::~PortLinks()
{
    if (hadOldValue_)
        ::setenv("XDG_CONFIG_HOME", oldValue_.c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");
    std::error_code ignored;
    std::filesystem::remove_all(home_, ignored);
}

std::string PortLinks::LinkPath(int comNumber) const
{
    return home_ + "/Vandermolt/ports/COM" + std::to_string(comNumber);
}

void PortLinks::Link(int comNumber, const std::string& target)
{
    const std::string path = LinkPath(comNumber);
    std::error_code ignored;
    // create_symlink fails on a name that exists, so the old link goes first; having none is no
    // error.
    std::filesystem::remove(path, ignored);
    std::filesystem::create_symlink(target, path);
}
