/*
 * Asks the kernel through the /proc/self/exe link; a failed read gives an empty string, not an
 * exception.
 */
#include "platform/ExecutablePath.h"

#include <filesystem>
#include <system_error>

namespace platform {

std::string ExecutablePath()
{
    std::error_code ec;
    const std::filesystem::path p = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : p.string();
}

} // namespace platform
