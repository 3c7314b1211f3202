#include "tools/board-sim/FrameDecoder.h"

namespace boardsim {

namespace {

struct Command {
    FrameKind kind;
    int motor;
    std::size_t length;  // command byte included
};

// Command bytes 0x01..0x0A in order; anything else starts no frame.
constexpr Command kCommands[] = {
    {FrameKind::StepPeriod, 0, 3},  {FrameKind::Freewheel, 0, 2},   {FrameKind::HalfStep, 0, 2},
    {FrameKind::LineRate, -1, 3},   {FrameKind::OutputLines, 0, 2}, {FrameKind::StepPeriod, 1, 3},
    {FrameKind::Freewheel, 1, 2},   {FrameKind::HalfStep, 1, 2},    {FrameKind::OutputLines, 1, 2},
    {FrameKind::Running, -1, 2},
};

const Command* CommandFor(std::uint8_t byte)
{
    if (byte < 0x01 || byte > 0x0A)
        return nullptr;
    return &kCommands[byte - 1];
}

} // namespace

std::vector<Frame> FrameDecoder::Feed(std::span<const std::uint8_t> bytes)
{
    std::vector<Frame> out;
    for (std::uint8_t byte : bytes)
        Consume(byte, out);
    return out;
}

void FrameDecoder::DiscardPending()
{
    errors_ += length_;
    length_ = 0;
}

void FrameDecoder::Consume(std::uint8_t byte, std::vector<Frame>& out)
{
    if (length_ == 0) {
        if (CommandFor(byte))
            partial_[length_++] = byte;
        else
            ++errors_;
        return;
    }

    const Command& command = *CommandFor(partial_[0]);
    if (command.length == 2) {
        // A switch carries only 0 or 1. Any other value means we are out of
        // step with the sender (or it is broken): drop the command byte and
        // look at this byte afresh, as it may be the start of the real frame.
        if (byte > 1) {
            ++errors_;
            length_ = 0;
            Consume(byte, out);
            return;
        }
        length_ = 0;
        int value = byte;
        if (command.kind == FrameKind::Freewheel)
            value = byte == 0 ? 1 : 0;  // on the wire 0 switches freewheel on
        out.push_back({command.kind, command.motor, value});
        return;
    }

    partial_[length_++] = byte;
    if (length_ < command.length)
        return;
    length_ = 0;
    const auto raw = static_cast<std::uint16_t>(partial_[1] | (partial_[2] << 8));
    const int value = command.kind == FrameKind::StepPeriod ? static_cast<std::int16_t>(raw) : raw;
    out.push_back({command.kind, command.motor, value});
}

} // namespace boardsim
