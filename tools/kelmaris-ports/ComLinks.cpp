#include "tools/kelmaris-ports/ComLinks.h"

#include "platform/serial/LinuxSerialDevice.h"
#include "platform/serial/PortLink.h"
#include "platform/serial/SimulatorLink.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace kelmarisports {

namespace fs = std::filesystem;

namespace {

bool ValidNumber(int number, std::string& message)
{
    if (number >= ComLinks::First && number <= ComLinks::Last)
        return true;
    message = "COM" + std::to_string(number) + " does not exist: the console offers COM" +
              std::to_string(ComLinks::First) + " to COM" + std::to_string(ComLinks::Last);
    return false;
}

std::string LinkPathOf(int number, LinkScope scope, std::string& message)
{
    if (scope == LinkScope::System) {
        if (geteuid() != 0) {
            message = "only the administrator may set or remove a COM link for every user: run it as root (sudo)";
            return {};
        }
        return platform::SystemPortLinkPath(number);
    }
    const std::string path =
        platform::SerialPortLinkPath(number, std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
    if (path.empty())
        message = "no configuration folder: neither XDG_CONFIG_HOME nor HOME names an absolute folder";
    return path;
}

// Only a terminal can be a serial port the console opens: /dev/null, a
// sound card or a disk is a character device too. Opened the way the
// console opens a port, never waiting for a carrier and never becoming this
// process's terminal. A device the user may not open yet (not in its group)
// cannot be looked into; it is taken, with a word on why it may not open.
bool IsTerminal(const std::string& device, std::string& message, std::string& note)
{
    const int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        if (error == EACCES || error == EPERM) {
            note = " (not checked to be a terminal: you may not open it yet, " + std::string(std::strerror(error)) + ")";
            return true;
        }
        if (error == EBUSY) {
            note = " (in use by another program)";
            return true;
        }
        message = device + " cannot be opened to check that it is a terminal: " + std::strerror(error);
        return false;
    }
    const bool terminal = isatty(fd) == 1;
    close(fd);
    if (!terminal)
        message = device + " is not a terminal, so it cannot be a serial port";
    return terminal;
}

// A name that appears only while its adapter is plugged in: the udev rule's
// /dev/kelmaris-robot, the /dev/serial names, a USB adapter's own. Such a
// link may be set before the adapter is there (a lab set up in advance).
bool NameAPlugBrings(const fs::path& device)
{
    const std::string name = device.string();
    const auto numbered = [&](const std::string& prefix) {
        return name.size() > prefix.size() && name.starts_with(prefix) &&
               name.find_first_not_of("0123456789", prefix.size()) == std::string::npos;
    };
    return name == "/dev/kelmaris-robot" || name.starts_with("/dev/serial/by-id/") ||
           name.starts_with("/dev/serial/by-path/") || numbered("/dev/ttyUSB") || numbered("/dev/ttyACM");
}

// Terminals that are no serial line, told by the kernel's device numbers:
// /dev/tty, /dev/console and /dev/ptmx (major 5), the virtual consoles
// /dev/tty0 to /dev/tty63 (major 4 below the serial ports' minor 64), and
// the memory devices (major 1: /dev/null, /dev/kmsg ...). Frames sent to any
// of them would land on a screen, in the kernel's log, or make a new
// pseudo-terminal; none is opened to find out.
std::string NotASerialLine(const struct stat& st)
{
    const unsigned kind = major(st.st_rdev), number = minor(st.st_rdev);
    if (kind == 5 && number == 2)
        return "is the pseudo-terminal multiplexer, not a serial port";
    if (kind == 5)
        return "is a session's own terminal or the system console, not a serial port";
    if (kind == 4 && number < 64)
        return "is a virtual console (a text screen), not a serial port";
    if (kind == 1)
        return "is a memory device, not a serial port";
    return {};
}

} // namespace

ComPortState ComLinks::State(int number) const
{
    ComPortState s;
    s.number = number;
    const std::string own = platform::SerialPortLinkPath(number, std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
    const std::string inForce = platform::PortLinkInForce(number);
    s.linkPath = inForce.empty() ? own : inForce;
    s.forEveryUser = !inForce.empty() && inForce != own;
    struct stat st{};
    if (!s.linkPath.empty() && lstat(s.linkPath.c_str(), &st) == 0) {
        s.hasLink = true;
        s.isLink = S_ISLNK(st.st_mode);
        if (s.isLink)
            s.target = platform::ReadPortLink(s.linkPath);
    }
    s.opens = platform::SerialPortPath(number);
    s.present = stat(s.opens.c_str(), &st) == 0;
    s.loop = !s.present && errno == ELOOP;
    s.stale = s.isLink && platform::IsStaleSimulatorLink(s.linkPath);
    s.someonesTerminal = s.stale && platform::IsSessionTerminal(s.linkPath);
    if (s.present) {
        std::error_code error;
        s.device = fs::canonical(s.opens, error).string();
    }
    return s;
}

bool ComLinks::Set(int number, const std::string& device, std::string& message, LinkScope scope) const
{
    if (!ValidNumber(number, message))
        return false;
    if (device.empty()) {
        message = "no device given";
        return false;
    }
    // The name is only ever a path handed to the system calls below; nothing
    // reads it as a command or a pattern.
    std::error_code error;
    fs::path target = device.find('/') == std::string::npos ? fs::path("/dev") / device : fs::path(device);
    target = fs::absolute(target, error).lexically_normal();
    if (error) {
        message = "cannot make " + device + " an absolute path: " + error.message();
        return false;
    }
    struct stat st{};
    std::string note;
    if (stat(target.c_str(), &st) != 0) {
        if (errno != ENOENT || !NameAPlugBrings(target)) {
            message = target.string() + ": " + std::strerror(errno);
            return false;
        }
        note = " (not there now: plug the adapter in; the console opens it once it is there)";
    } else {
        if (!S_ISCHR(st.st_mode)) {
            message = target.string() + " is not a character device, so it cannot be a serial port";
            return false;
        }
        if (const std::string why = NotASerialLine(st); !why.empty()) {
            message = target.string() + " " + why;
            return false;
        }
        if (platform::IsSessionTerminal(target.string())) {
            message = target.string() + " is a shell's terminal (a session's pseudo-terminal), not a serial port";
            return false;
        }
        if (!IsTerminal(target.string(), message, note))
            return false;
    }

    const std::string linkText = LinkPathOf(number, scope, message);
    if (linkText.empty())
        return false;
    const fs::path link(linkText);
    if (lstat(link.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
        message = link.string() + " exists and is not a link; not replacing it";
        return false;
    }
    message = platform::MakePortLinkFolder(linkText, scope == LinkScope::System);
    if (message.empty())
        message = platform::ReplacePortLink(linkText, target.string());
    if (!message.empty())
        return false;
    message = "COM" + std::to_string(number) + " -> " + target.string() +
              (scope == LinkScope::System ? " for every user (" + linkText + ")" : "") + note;
    return true;
}

bool ComLinks::Unset(int number, std::string& message, LinkScope scope) const
{
    if (!ValidNumber(number, message))
        return false;
    const std::string link = LinkPathOf(number, scope, message);
    if (link.empty())
        return false;
    struct stat st{};
    if (lstat(link.c_str(), &st) != 0) {
        if (errno != ENOENT) {
            message = link + ": " + std::strerror(errno);
            return false;
        }
        message = "COM" + std::to_string(number) + " has no link; it opens " + platform::SerialPortPath(number);
        return true;
    }
    if (!S_ISLNK(st.st_mode)) {
        message = link + " is not a link; not removing it";
        return false;
    }
    if (unlink(link.c_str()) != 0) {
        message = "cannot remove " + link + ": " + std::strerror(errno);
        return false;
    }
    message = "COM" + std::to_string(number) + " link removed; it opens " + platform::SerialPortPath(number);
    return true;
}

} // namespace kelmarisports
