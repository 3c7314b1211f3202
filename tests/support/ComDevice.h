#pragma once

#include "tests/support/FakeSerialDevice.h"
#include "tests/support/ForwardingSerialDevice.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

// One opening of the fake device: which COM, and which of the bytes that
// left its line (FakeSerialDevice::Sent) went out while it was open.
struct ComOpening {
    int comNumber = 0;
    std::size_t from = 0;
    std::size_t to = 0;  // SIZE_MAX while it is open
};

// A serial device on which only some COM numbers exist; everything else is
// the test's fake device. Each opening is recorded.
class ComDevice final : public ForwardingSerialDevice {
public:
    ComDevice(FakeSerialDevice& Inner, const std::set<int>& Existing, std::vector<ComOpening>& Openings)
        : ForwardingSerialDevice(Inner), inner_(Inner), existing_(Existing), openings_(Openings)
    {
    }

    int Open(int comNumber) override
    {
        if (!existing_.count(comNumber))
            return ENOENT;
        const int error = ForwardingSerialDevice::Open(comNumber);
        if (error == 0)
            openings_.push_back({comNumber, inner_.Sent().size(), SIZE_MAX});
        return error;
    }

    void Close() override
    {
        if (!openings_.empty())
            openings_.back().to = inner_.Sent().size();
        ForwardingSerialDevice::Close();
    }

private:
    FakeSerialDevice& inner_;
    const std::set<int>& existing_;
    std::vector<ComOpening>& openings_;
};
