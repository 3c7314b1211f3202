/*
 * Gives the device interface its fallback behaviour and its Linux implementation.
 */
#include "platform/serial/SerialDevice.h"

#include "platform/serial/LinuxSerialDevice.h"

#include <cerrno>

namespace platform {

SerialDevice::~SerialDevice() = default;

int SerialDevice::ReplaceUnsent(const std::uint8_t*, int)
{
    // Nothing is discarded or written unless a device overrides this.
    return ENOTSUP;
}

std::unique_ptr<SerialDevice> MakeDefaultSerialDevice()
{
    return std::make_unique<LinuxSerialDevice>();
}

} // namespace platform
