#pragma once

#include "platform/ui/ManualUiLoop.h"
#include "serial/ByteChannel.h"

#include <cstdint>
#include <string>
#include <vector>

// A byte channel that remembers what reached it. A closed channel accepts
// nothing, like a closed port. Everything that happens to it, and the loop's
// blocking sleeps, go into one log so tests can check their order.
class RecordingChannel : public serial::TByteChannel {
public:
    explicit RecordingChannel(std::vector<std::string>* log = nullptr) : log_(log) {}

    int PutChar(std::uint8_t Value) override
    {
        if (!open)
            return 0;
        bytes.push_back(Value);
        return 1;
    }
    int PutFrame(const std::uint8_t* Frame, int Count) override
    {
        if (!open)
            return 0;
        bytes.insert(bytes.end(), Frame, Frame + Count);
        return Count;
    }
    // Refused while refreshRefused is set, as a port whose backlog is full.
    int PutRefreshFrame(const std::uint8_t* Frame, int Count) override
    {
        return refreshRefused ? 0 : PutFrame(Frame, Count);
    }
    // What is recorded is on the line already.
    bool Flush() override { return true; }
    void SetOpen(bool Value) override
    {
        open = Value;
        if (log_)
            log_->push_back(std::string("open=") + (Value ? "true" : "false") + " after " +
                            std::to_string(bytes.size()) + " bytes");
    }
    void SetBaud(int Value) override
    {
        baud = Value;
        if (log_)
            log_->push_back("baud=" + std::to_string(Value));
    }

    std::vector<std::uint8_t> Take()
    {
        auto out = bytes;
        bytes.clear();
        return out;
    }

    bool open = true;
    bool refreshRefused = false;
    int baud = 9600;
    std::vector<std::uint8_t> bytes;

private:
    std::vector<std::string>* log_;
};

// A manual loop whose blocking sleeps go into the same log as the channel's events.
class LoggingLoop : public platform::ManualUiLoop {
public:
    explicit LoggingLoop(std::vector<std::string>& log) : log_(log) {}
    void Sleep(int ms) override
    {
        ManualUiLoop::Sleep(ms);
        log_.push_back("sleep " + std::to_string(ms));
    }

private:
    std::vector<std::string>& log_;
};

using Bytes = std::vector<std::uint8_t>;
