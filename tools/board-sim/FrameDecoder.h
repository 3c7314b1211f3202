#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace boardsim {

enum class FrameKind {
    StepPeriod,   // value: signed step period in 8 us units
    Freewheel,    // value: 1 when freewheel is switched on
    HalfStep,     // value: 1 when half step is switched on
    OutputLines,  // value: 1 when output-lines control is switched on
    LineRate,     // value: the low 16 bits of the announced rate in bit/s
    Running,      // value: 1 run, 0 stop (the whole board)
};

struct Frame {
    FrameKind kind;
    int motor;  // 0 or 1; -1 for the board-wide frames (line rate, run/stop)
    int value;

    bool operator==(const Frame&) const = default;
};

// Turns the board's byte stream into frames. The stream has no framing of its
// own, so the decoder keeps a partial frame across reads and re-synchronises
// by skipping any byte that cannot begin a frame.
class FrameDecoder {
public:
    // Decodes what bytes complete; an incomplete tail waits for the next call.
    std::vector<Frame> Feed(std::span<const std::uint8_t> bytes);

    // Bytes skipped so far because they began no valid frame.
    std::uint64_t Errors() const { return errors_; }

    // Bytes held back as the start of an unfinished frame.
    std::size_t Pending() const { return length_; }

    // The line was broken: an unfinished frame will never be completed by
    // what comes next, so its bytes are dropped (and counted as errors).
    void DiscardPending();

private:
    void Consume(std::uint8_t byte, std::vector<Frame>& out);

    std::uint8_t partial_[3] = {};
    std::size_t length_ = 0;
    std::uint64_t errors_ = 0;
};

} // namespace boardsim
