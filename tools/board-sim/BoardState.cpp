#include "tools/board-sim/BoardState.h"

#include "platform/serial/LineRates.h"

namespace boardsim {

std::optional<int> ApplyFrame(BoardState& state, const Frame& frame)
{
    ++state.frames;
    switch (frame.kind) {
    case FrameKind::StepPeriod: {
        MotorState& motor = state.motors.at(frame.motor);
        motor.period = static_cast<std::int16_t>(frame.value);
        ++motor.periodFrames;
        if (motor.period == 0)
            motor.heldByWatchdog = false;
        break;
    }
    case FrameKind::Freewheel: state.motors.at(frame.motor).freewheel = frame.value != 0; break;
    case FrameKind::HalfStep: state.motors.at(frame.motor).halfStep = frame.value != 0; break;
    case FrameKind::OutputLines: state.motors.at(frame.motor).outputLines = frame.value != 0; break;
    case FrameKind::Running: state.running = frame.value != 0; break;
    case FrameKind::LineRate: {
        // The frame carries the rate's low 16 bits. A console announces only
        // rates that both ends can follow whole; any other value (76800 and
        // 115200 arrive as 11264 and 49664, 28800 is no rate of the port) is
        // refused: the board keeps its rate, where the console that keeps
        // its own can still reach it, and the value is kept for the operator.
        if (!platform::SharedLineRate(frame.value)) {
            ++state.refusedLineRates;
            state.lastRefusedLineRate = frame.value;
            return std::nullopt;
        }
        state.lineRate = frame.value;
        return frame.value;
    }
    }
    return std::nullopt;
}

void TripWatchdog(BoardState& state)
{
    // A console that comes back re-sends the period it had, every 20 ms,
    // whether or not anyone still means it: its sliders stay where they were
    // left, and a stalled line delivers commands that are seconds old. So a
    // tripped motor does not simply resume with the next frame; it waits
    // for a period of 0, which a console sends only when its operator (or
    // its own start) brings the motor to rest.
    // A motor already sent a period of 0 has nothing to stop: a console
    // that stopped the robot before it fell silent (a port let go of, a line
    // rate changed) trips nothing, and no stop is reported where none
    // happened.
    bool stopped = false;
    for (MotorState& motor : state.motors)
        if (motor.period != 0) {
            motor.heldByWatchdog = true;
            stopped = true;
        }
    if (stopped)
        ++state.watchdogTrips;
}

} // namespace boardsim
