#include "platform/serial/SerialDevice.h"

#include "platform/serial/LinuxSerialDevice.h"

namespace platform {

SerialDevice::~SerialDevice() = default;

std::unique_ptr<SerialDevice> MakeDefaultSerialDevice()
{
    return std::make_unique<LinuxSerialDevice>();
}

} // namespace platform
