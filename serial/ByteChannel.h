#pragma once

#include <cstdint>

namespace serial {

// What the motor protocol needs of a port: queue a frame, open or close,
// set the line rate. TCommPort implements it; tests record into one.
class TByteChannel {
public:
    virtual ~TByteChannel();
    // Queues one byte; 1 when accepted, 0 when the channel is closed or full.
    virtual int PutChar(std::uint8_t Value) = 0;
    // Queues a whole frame or nothing: a frame cut short would make the board
    // read the next frame's command byte as a value. Count when queued, 0
    // when the channel is closed or has no room for all of it.
    virtual int PutFrame(const std::uint8_t* Frame, int Count) = 0;
    // As PutFrame, for a frame that is sent again and again to keep a value
    // fresh: refused while the frames waiting to go out already hold about a
    // second of the line's traffic, so that a slow or stalled line neither
    // delays the next value by more than that nor crowds out other frames.
    virtual int PutRefreshFrame(const std::uint8_t* Frame, int Count) = 0;
    // Lets what is queued reach the device before a closing drops it, for
    // a bounded time; whether all of it did.
    virtual bool Flush() = 0;
    // false closes, true opens with the current settings (stays closed when it cannot).
    virtual void SetOpen(bool Value) = 0;
    // Line rate in bit/s; an unsupported rate leaves the rate unchanged.
    virtual void SetBaud(int Value) = 0;
};

} // namespace serial
