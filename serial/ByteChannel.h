#pragma once

#include <cstdint>

namespace serial {

// What the motor protocol needs of a port: queue one byte, open or close,
// set the line rate. TCommPort implements it; tests record into one.
class TByteChannel {
public:
    virtual ~TByteChannel();
    // Queues one byte; 1 when accepted, 0 when the channel is closed or full.
    virtual int PutChar(std::uint8_t Value) = 0;
    // false closes, true opens with the current settings (stays closed when it cannot).
    virtual void SetOpen(bool Value) = 0;
    // Line rate in bit/s; an unsupported rate leaves the rate unchanged.
    virtual void SetBaud(int Value) = 0;
};

} // namespace serial
