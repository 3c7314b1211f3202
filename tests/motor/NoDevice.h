#pragma once

#include "platform/SerialDevice.h"

#include <cerrno>
#include <memory>

// A serial device that is never there: the drive's port stays closed, and no
// test ever touches a real serial line of the machine.
class NoDevice : public platform::SerialDevice {
public:
    int open(int) override { return ENOENT; }
    void close() override {}
    int getSettings(platform::SerialSettings&) override { return ENODEV; }
    int setSettings(const platform::SerialSettings&) override { return ENODEV; }
    int modemStatus(std::uint32_t&) override { return ENODEV; }
    int setLine(platform::SerialLine, bool) override { return ENODEV; }
    int queues(platform::SerialQueues&) override { return ENODEV; }
    int write(const std::uint8_t*, int, int& written) override
    {
        written = 0;
        return ENODEV;
    }
    int read(std::uint8_t*, int, int& got) override
    {
        got = 0;
        return ENODEV;
    }
    int setEventMask(std::uint32_t) override { return ENODEV; }
    int pollEvent(std::uint32_t&) override { return ENODEV; }
    int waitEvent(std::uint32_t&) override { return ENODEV; }
    void cancelIo() override {}
};

inline platform::SerialDeviceFactory NoDeviceFactory()
{
    return [] { return std::make_unique<NoDevice>(); };
}
