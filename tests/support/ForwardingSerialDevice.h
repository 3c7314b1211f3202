#pragma once

#include "platform/serial/SerialDevice.h"

#include <cstdint>

// A serial device that hands every call to another one, which outlives it.
// Tests derive from it to change one or two calls of a fake device and keep
// the rest.
class ForwardingSerialDevice : public platform::SerialDevice {
public:
    explicit ForwardingSerialDevice(platform::SerialDevice& inner) : inner_(inner) {}

    int Open(int comNumber) override;
    void Close() override;
    int GetSettings(platform::SerialSettings& settings) override;
    int SetSettings(const platform::SerialSettings& settings) override;
    int ModemStatus(std::uint32_t& bits) override;
    int SetLine(platform::SerialLine line, bool on) override;
    int Queues(platform::SerialQueues& queues) override;
    bool ReportsOutputQueue() const override;
    int ReplaceUnsent(const std::uint8_t* data, int n) override;
    int Write(const std::uint8_t* data, int n, int& written) override;
    int Read(std::uint8_t* data, int n, int& got) override;
    int SetEventMask(std::uint32_t mask) override;
    int PollEvent(std::uint32_t& mask) override;
    int WaitEvent(std::uint32_t& mask) override;
    void CancelIo() override;

private:
    platform::SerialDevice& inner_;
};
