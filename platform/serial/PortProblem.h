#pragma once

#include <string>

namespace platform {

// One line telling an operator why COM comNumber could not be opened, with
// error the system's code of the failed opening: the device it stands for
// and what to do about it (the group to join for a permission, the other
// program for a busy device, the link for a missing one).
std::string DescribeOpenFailure(int comNumber, int error);

// One line telling that the device of an open COM port went away.
std::string DescribeLineLost(int comNumber);

} // namespace platform
