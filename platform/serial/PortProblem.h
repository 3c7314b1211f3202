#pragma once

#include <string>

namespace platform {

// One line telling an operator why COM comNumber could not be opened, with
// error the system's code of the failed opening: the device it stands for
// and what to do about it (the group to join for a permission, the other
// program for a busy device, the link for a missing one).
std::string DescribeOpenFailure(int comNumber, int error);

// One line telling that the device of an open COM port went away; path is
// where it had been found, when known (a link may have gone with it).
std::string DescribeLineLost(int comNumber, const std::string& path = {});

// One line telling that the device of COM comNumber came back and that the
// port was opened on it again, with the robot held.
std::string DescribeDeviceBack(int comNumber);

// Whether the device that COM comNumber stands for is there: its link, when
// it has one, leads to an existing file.
bool SerialDevicePresent(int comNumber);

} // namespace platform
