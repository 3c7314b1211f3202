#include "tools/board-sim/BoardState.h"

#include "tools/board-sim/LineRate.h"

namespace boardsim {

std::optional<int> ApplyFrame(BoardState& state, const Frame& frame)
{
    ++state.frames;
    switch (frame.kind) {
    case FrameKind::StepPeriod: {
        MotorState& motor = state.motors.at(frame.motor);
        motor.period = static_cast<std::int16_t>(frame.value);
        ++motor.periodFrames;
        break;
    }
    case FrameKind::Freewheel: state.motors.at(frame.motor).freewheel = frame.value != 0; break;
    case FrameKind::HalfStep: state.motors.at(frame.motor).halfStep = frame.value != 0; break;
    case FrameKind::OutputLines: state.motors.at(frame.motor).outputLines = frame.value != 0; break;
    case FrameKind::Running: state.running = frame.value != 0; break;
    case FrameKind::LineRate: {
        const auto rate = LineRateFromLowBits(static_cast<std::uint16_t>(frame.value));
        if (!rate) {
            // A board cannot follow a rate it does not know; it stays where it
            // is and the stray value is kept for the operator to see.
            ++state.unknownLineRates;
            state.lastUnknownLineRate = frame.value;
            return std::nullopt;
        }
        state.lineRate = *rate;
        return rate;
    }
    }
    return std::nullopt;
}

} // namespace boardsim
