/*
 * Passes each call of the serial device interface straight to the device given at construction,
 * with arguments, output references and results untouched. Nothing is cached, checked or locked
 * here, so a derived class that overrides one call leaves the others reaching the inner device
 * directly. Calls that the inner device makes on itself do not come back through such an override.
 */
#include "tests/support/ForwardingSerialDevice.h"

int ForwardingSerialDevice::Open(int comNumber) { return inner_.Open(comNumber); }
void ForwardingSerialDevice::Close() { inner_.Close(); }
int ForwardingSerialDevice::GetSettings(platform::SerialSettings& settings) { return inner_.GetSettings(settings); }
int ForwardingSerialDevice::SetSettings(const platform::SerialSettings& settings)
{
    return inner_.SetSettings(settings);
}
int ForwardingSerialDevice::ModemStatus(std::uint32_t& bits) { return inner_.ModemStatus(bits); }
int ForwardingSerialDevice::SetLine(platform::SerialLine line, bool on) { return inner_.SetLine(line, on); }
int ForwardingSerialDevice::Queues(platform::SerialQueues& queues) { return inner_.Queues(queues); }
bool ForwardingSerialDevice::ReportsOutputQueue() const { return inner_.ReportsOutputQueue(); }
int ForwardingSerialDevice::ReplaceUnsent(const std::uint8_t* data, int n) { return inner_.ReplaceUnsent(data, n); }
// The inner device alone fills in written; an override that answers without forwarding has to set
// it itself.
int ForwardingSerialDevice::Write(const std::uint8_t* data, int n, int& written)
{
    return inner_.Write(data, n, written);
}
int ForwardingSerialDevice::Read(std::uint8_t* data, int n, int& got) { return inner_.Read(data, n, got); }
int ForwardingSerialDevice::SetEventMask(std::uint32_t mask) { return inner_.SetEventMask(mask); }
int ForwardingSerialDevice::PollEvent(std::uint32_t& mask) { return inner_.PollEvent(mask); }
int ForwardingSerialDevice::WaitEvent(std::uint32_t& mask) { return inner_.WaitEvent(mask); }
void ForwardingSerialDevice::CancelIo() { inner_.CancelIo(); }
