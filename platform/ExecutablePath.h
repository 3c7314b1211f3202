#pragma once

#include <string>

namespace platform {

// Full path of the running program's executable; empty if the system cannot
// tell.
std::string ExecutablePath();

} // namespace platform
