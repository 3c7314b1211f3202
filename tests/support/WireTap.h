#pragma once

#include "tools/board-sim/ComLink.h"
#include "tools/board-sim/FrameDecoder.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace probe {

using Clock = std::chrono::steady_clock;

// One frame as it came off the line, stamped with the moment its last byte
// was read.
struct WireFrame {
    Clock::time_point at;
    boardsim::Frame frame;
    // Bytes that began no frame, read before this frame's last byte: what
    // came after everything undecodable (a filler) has the total.
    std::uint64_t errorsBefore = 0;
};

// The board's end of a serial line, for measuring what a console puts on it:
// a pseudo-terminal published as COM<n> (under $XDG_CONFIG_HOME, as the
// console's serial layer finds it), read by a thread of its own that decodes
// every frame and keeps it with its arrival time. Unlike the simulated board
// it keeps every frame, so that gaps, rates and latencies can be measured,
// and every byte that began no frame is counted.
class WireTap {
public:
    // Throws std::runtime_error when no pseudo-terminal can be had or the
    // link cannot be made.
    explicit WireTap(int ComNumber = 1);
    ~WireTap();
    WireTap(const WireTap&) = delete;
    WireTap& operator=(const WireTap&) = delete;

    // The frames that came from index From on.
    std::vector<WireFrame> Frames(std::size_t From = 0) const;
    std::size_t FrameCount() const;
    std::uint64_t Bytes() const;
    // Bytes that began no frame, the unfinished frame of a hang-up included.
    std::uint64_t ErrorBytes() const;

    // Waits, from index From on, for a frame that Match accepts; nothing
    // when none came within Timeout. Poll, when given, runs between looks
    // (a test's or a benchmark's event loop).
    std::optional<WireFrame> WaitFor(std::size_t From, const std::function<bool(const WireFrame&)>& Match,
                                     std::chrono::milliseconds Timeout, const std::function<void()>& Poll = {});

    // The device vanishes: the line hangs up and the COM link goes.
    void HangUp();

    // The far end stops reading (an adapter that stops draining, a line
    // that flow control holds) until Drain().
    void Stall();
    void Drain();
    // While stalled: fills what the terminal holds for the far end with
    // bytes that begin no frame (0x00), so that the console's next writes
    // find no room at all. Returns how many, each of which the decoder
    // counts as an error byte once drained.
    std::size_t FillLine();

    const std::string& TerminalPath() const { return terminalPath_; }

private:
    void Read();
    // Closes the line's two ends and removes the link (reading thread, or
    // after it has ended).
    void CloseLine();

    int master_ = -1;
    int keep_ = -1;  // the terminal end held open, so the line stays up between openings
    int wake_ = -1;  // eventfd: the reading thread looks at stopping_ and hangUp_
    bool stopping_ = false;
    bool hangUp_ = false;  // asked for; the reading thread closes the line
    bool stalled_ = false;
    std::condition_variable hungUp_;
    std::string terminalPath_;
    std::unique_ptr<boardsim::ComLink> link_;
    mutable std::mutex mutex_;
    boardsim::FrameDecoder decoder_;
    std::vector<WireFrame> frames_;
    std::uint64_t bytes_ = 0;
    std::thread reader_;
};

} // namespace probe
