#pragma once

#include <string>
#include <vector>

namespace kelmarisports {

// One serial device of the machine, as a user choosing the robot's adapter
// needs to see it.
struct SerialDeviceEntry {
    std::string path;        // the device node, e.g. /dev/ttyUSB0
    std::string stableName;  // its /dev/serial/by-id name; empty when it has none
    bool mayOpen = false;    // the user may open it for reading and writing
    std::string group;       // the group that owns the device (e.g. dialout)
    bool groupMayOpen = false;     // members of that group may read and write it
    bool userInGroupFile = false;  // the user is listed in that group, though maybe not yet in this session
};

// Finds the serial devices from what the kernel publishes: every tty in
// /sys/class/tty that has a device behind it (a built-in UART slot with no
// port, type 0, does not count), and every /dev/serial/by-id link, which
// also gives the devices their stable names. The folders are parameters so
// that tests can lay out a machine of their own.
class SerialDeviceScan {
public:
    SerialDeviceScan(std::string sysClassTty = "/sys/class/tty", std::string dev = "/dev",
                     std::string byId = "/dev/serial/by-id");

    // In natural order (ttyS2 before ttyS10).
    std::vector<SerialDeviceEntry> List() const;

private:
    std::string sysClassTty_;
    std::string dev_;
    std::string byId_;
};

// Names compared with their digits as numbers: ttyS2 < ttyS10 < ttyUSB0.
bool NaturalLess(const std::string& a, const std::string& b);

} // namespace kelmarisports
