/*
 * Ties the SerialDevice interface to its Linux implementation; the caller owns each new device.
 */
#include "platform/SerialDevice.h"

#include "platform/LinuxSerialDevice.h"

namespace platform {

SerialDevice::~SerialDevice() = default;

std::unique_ptr<SerialDevice> makeDefaultSerialDevice()
{
    return std::make_unique<LinuxSerialDevice>();
}

} // namespace platform
