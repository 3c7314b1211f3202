#pragma once

#include "platform/serial/SerialDevice.h"

#include <cstdint>

// A serial device that hands every call to another one, which outlives it.
// Tests derive from it to change one or two calls of a fake device and keep
// the rest.
class ForwardingSerialDevice : public platform::SerialDevice {
public:
    explicit ForwardingSerialDevice(platform::SerialDevice& inner) : inner_(inner) {}

    int open(int comNumber) override;
    void close() override;
    int getSettings(platform::SerialSettings& settings) override;
    int setSettings(const platform::SerialSettings& settings) override;
    int modemStatus(std::uint32_t& bits) override;
    int setLine(platform::SerialLine line, bool on) override;
    int queues(platform::SerialQueues& queues) override;
    int write(const std::uint8_t* data, int n, int& written) override;
    int read(std::uint8_t* data, int n, int& got) override;
    int setEventMask(std::uint32_t mask) override;
    int pollEvent(std::uint32_t& mask) override;
    int waitEvent(std::uint32_t& mask) override;
    void cancelIo() override;

private:
    platform::SerialDevice& inner_;
};
