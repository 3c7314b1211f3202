#include "tests/support/ForwardingSerialDevice.h"

int ForwardingSerialDevice::open(int comNumber) { return inner_.open(comNumber); }
void ForwardingSerialDevice::close() { inner_.close(); }
int ForwardingSerialDevice::getSettings(platform::SerialSettings& settings) { return inner_.getSettings(settings); }
int ForwardingSerialDevice::setSettings(const platform::SerialSettings& settings)
{
    return inner_.setSettings(settings);
}
int ForwardingSerialDevice::modemStatus(std::uint32_t& bits) { return inner_.modemStatus(bits); }
int ForwardingSerialDevice::setLine(platform::SerialLine line, bool on) { return inner_.setLine(line, on); }
int ForwardingSerialDevice::queues(platform::SerialQueues& queues) { return inner_.queues(queues); }
int ForwardingSerialDevice::write(const std::uint8_t* data, int n, int& written)
{
    return inner_.write(data, n, written);
}
int ForwardingSerialDevice::read(std::uint8_t* data, int n, int& got) { return inner_.read(data, n, got); }
int ForwardingSerialDevice::setEventMask(std::uint32_t mask) { return inner_.setEventMask(mask); }
int ForwardingSerialDevice::pollEvent(std::uint32_t& mask) { return inner_.pollEvent(mask); }
int ForwardingSerialDevice::waitEvent(std::uint32_t& mask) { return inner_.waitEvent(mask); }
void ForwardingSerialDevice::cancelIo() { inner_.cancelIo(); }
