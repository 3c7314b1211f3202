/*
 * Turns the errno value of a failed opening, or the loss and return of a device, into a sentence
 * for the user. Each function looks up again which path the COM number stands for, so a message
 * describes the links as they are when it is made, not as they were at the opening.
 * DescribeOpenFailure first handles the cases that depend on whose link is in force or where it
 * leads, and leaves the rest to a switch on the error.
 */
#include "platform/serial/PortProblem.h"

#include "platform/serial/LinuxSerialDevice.h"
#include "platform/serial/SimulatorLink.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <grp.h>
#include <sys/stat.h>

namespace platform {

namespace {

// "COM1 (/dev/ttyUSB0)", or through its link "COM1 (~/…/COM1 -> /dev/ttyUSB0)".
std::string DeviceName(int comNumber, const std::string& path)
{
    std::string name = "COM" + std::to_string(comNumber);
    if (path.empty())
        return name;
    std::error_code ec;
    if (std::filesystem::is_symlink(path, ec)) {
        const auto target = std::filesystem::read_symlink(path, ec);
        // A link removed between the two calls is no error here: the path alone is named.
        if (!ec)
            return name + " (" + path + " -> " + target.string() + ")";
    }
    return name + " (" + path + ")";
}

// stat() follows links, so this is the group of the device and not of the link. A group without a
// name gives its number, a path that leads nowhere an empty string.
std::string GroupOf(const std::string& path)
{
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0)
        return {};
    if (const group* g = ::getgrgid(st.st_gid); g && g->gr_name)
        return g->gr_name;
    return std::to_string(st.st_gid);
}

// For a port whose own link (the user's) leads nowhere useful: that it is
// the user's and stale, and the command that removes it, with what COM n is
// then. Empty when the link in force is not the user's.
std::string OwnStaleLink(int comNumber, const std::string& path, bool dangling)
{
    const std::string own = SerialPortLinkPath(comNumber);
    // The user's link comes first in SerialPortPath, so path equals it whenever it exists. For a
    // number below 1 path is empty and nothing is added.
    if (own.empty() || path != own)
        return {};
    const std::string com = std::to_string(comNumber);
    const std::string system = SystemPortLinkPath(comNumber);
    struct stat st{};
    // lstat() counts a system link even if it points nowhere, as PortLinkInForce does. Without
    // one, COM3 falls back to /dev/ttyS2.
    const std::string then = ::lstat(system.c_str(), &st) == 0
                                 ? "the administrator's link " + system + " for every user"
                                 : "the built-in port /dev/ttyS" + std::to_string(comNumber - 1);
    return "; your own link " + own +
           (dangling ? " leads to nothing: a stale link (unless its adapter is unplugged)" : " is stale") +
           " that \"kelmaris-ports unset " + com + "\" removes, and COM" + com + " is then " + then;
}

} // namespace

std::string DescribeOpenFailure(int comNumber, int error)
{
    const std::string path = SerialPortPath(comNumber);
    const std::string name = DeviceName(comNumber, path);
    // With ESTALE the link still leads to a terminal, so it is called stale but not dangling.
    const std::string stale = OwnStaleLink(comNumber, path, error != ESTALE);
    if ((error == ENOENT || error == ENXIO) && !stale.empty())
        return name + " cannot be opened: no device is there (plug the adapter in)" + stale;
    // Must come before the other ESTALE answers, which would call a shell's terminal a simulated
    // board.
    if (error == ESTALE && IsSessionTerminal(path))
        return name + " is not opened: it leads to a shell's terminal (a session's pseudo-terminal), not to a "
                      "serial port" +
               (stale.empty() ? "; point COM" + std::to_string(comNumber) + " elsewhere with kelmaris-ports set"
                              : stale);
    if (error == ESTALE && !stale.empty())
        return name + " is not opened: it is the link of a simulated board that no longer runs" + stale;
    switch (error) {
    case EACCES:
    case EPERM: {
        const std::string group = GroupOf(path);
        // No advice to join a group when it is unknown or root.
        return name + " cannot be opened: permission denied" +
               (group.empty() || group == "root" ? std::string(";")
                                                 : "; join the group '" + group + "' (then log in again);") +
               " kelmaris-ports shows the access to each serial device";
    }
    case EBUSY:
        return name + " cannot be opened: it is in use by another program";
    case ENODEV:
        return name + " cannot be opened: no serial hardware is behind it; point COM" + std::to_string(comNumber) +
               " at the robot's adapter with kelmaris-ports set";
    case ENOENT:
    case ENXIO:
        return name + " cannot be opened: no device is there; plug the adapter in or point COM" +
               std::to_string(comNumber) + " at it with kelmaris-ports set";
    case ESTALE:
        return name + " is not opened: it is the link of a simulated board that no longer runs; start board-sim "
                      "again or point COM" +
               std::to_string(comNumber) + " elsewhere with kelmaris-ports set";
    default:
        return name + " cannot be opened: " + std::strerror(error);
    }
}

std::string DescribeLineLost(int comNumber, const std::string& path)
{
    // A path from the caller is named as given; only an empty one is looked up, and that finds the
    // link in force now.
    return DeviceName(comNumber, path.empty() ? SerialPortPath(comNumber) : path) +
           " went away while open; it is opened again, with the robot held, as soon as it is back";
}

std::string DescribeDeviceBack(int comNumber)
{
    return DeviceName(comNumber, SerialPortPath(comNumber)) +
           " is back and open again; the robot stands and is held until \"Rozjet\" is pressed";
}

bool SerialDevicePresent(int comNumber)
{
    const std::string path = SerialPortPath(comNumber);
    struct stat st{};
    // stat() rather than lstat(): a link whose adapter is unplugged counts as absent, though
    // SerialPortPath still returns it.
    return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

} // namespace platform
