/*
 * Runs the board on the caller's clock: bytes become frames, frames change the state, and the
 * state drives both the true robot and the console's belief. Each stretch of time is moved through
 * before the state changes, so new settings never act backwards.
 */
#include "tools/board-sim/Board.h"

#include <algorithm>

namespace boardsim {

Board::Board(const Geometry& geometry, double watchdogSeconds, const Flaws& flaws, const ConsoleGeometry& console)
    : geometry_(geometry), watchdogSeconds_(watchdogSeconds), robot_(geometry, flaws), belief_(console)
{
}

Board::Received Board::Receive(std::span<const std::uint8_t> bytes, double t)
{
    AdvanceTo(t);
    Received received;
    received.frames = decoder_.Feed(bytes);
    for (const Frame& frame : received.frames)
        if (auto rate = ApplyFrame(state_, frame))
            received.lineRate = rate;
    state_.errors = decoder_.Errors();
    // Only a whole frame restarts the watchdog's time; stray bytes do not.
    if (!received.frames.empty()) {
        lastFrame_ = t;
        silent_ = false;
    }
    return received;
}

void Board::AdvanceTo(double t)
{
    // Armed by the first whole frame: a board that has heard nothing has
    // nothing to stop. It trips once per silence.
    if (watchdogSeconds_ > 0.0 && lastFrame_ && !silent_) {
        const double deadline = *lastFrame_ + watchdogSeconds_;
        if (deadline < t) {
            // With 0.5 s allowed and the last frame at 2.0, AdvanceTo(3.0) drives to 2.5, trips,
            // then covers the rest with the motors held.
            MoveTo(deadline);
            TripWatchdog(state_);
            silent_ = true;
        }
    }
    MoveTo(t);
}

void Board::MoveTo(double t)
{
    if (t > now_) {
        robot_.Advance(state_, t - now_);
        belief_.AdvanceTo(t, state_);
    }
    now_ = std::max(now_, t);
}

void Board::DropPartialFrame()
{
    decoder_.DiscardPending();
    state_.errors = decoder_.Errors();
}

} // namespace boardsim
