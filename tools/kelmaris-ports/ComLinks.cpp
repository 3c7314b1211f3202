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
        return platform::SystemPortLinkPaths(number).front();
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
    if (stat(target.c_str(), &st) != 0) {
        message = target.string() + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISCHR(st.st_mode)) {
        message = target.string() + " is not a character device, so it cannot be a serial port";
        return false;
    }
    std::string note;
    if (!IsTerminal(target.string(), message, note))
        return false;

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
