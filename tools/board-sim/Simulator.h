#pragma once

#include "tools/board-sim/Board.h"
#include "tools/board-sim/BoardState.h"
#include "tools/board-sim/Kinematics.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace boardsim {

struct SimulatorOptions {
    int com = 1;         // published as the COM link of this number ...
    std::string device;  // ... unless a device path is given to open instead
    Geometry geometry;
    // Reads the line no faster than its announced rate carries bytes, as a
    // real line would; otherwise as fast as the console writes.
    bool pace = false;
    // Stops both motors when no whole frame has come for this long; 0: never.
    int watchdogMs = 0;
    // The robot's flaws; none by default.
    Flaws flaws;
    // The geometry the console reckons with; by default what its settings
    // file holds (or its defaults).
    std::optional<ConsoleGeometry> console;
    // The log a console publishes its odometry to (kelmaris --odometry-log):
    // the belief shown is then the console's own, row for row; until its
    // first row, and without one, the board reckons it from the frames.
    std::string consoleOdometry;
};

// Where the belief shown comes from.
enum class BeliefSource {
    Board,    // reckoned by the board from the frames, on its own clock
    Console,  // the odometry the console published
};

struct MotorSnapshot {
    std::int16_t period = 0;
    bool freewheel = false;
    bool halfStep = false;
    bool outputLines = false;
    std::uint64_t framesReceived = 0;  // step-period frames
    int framesPerSecond = 0;           // step-period frames within the last second
    double speed = 0.0;                // rim speed driven now, m/s, in the sense of the period
    bool heldByWatchdog = false;
    bool stalled = false;     // out of step (lost steps)
    double lostSteps = 0.0;   // full steps commanded but not made, in all
};

struct Snapshot {
    double time = 0.0;  // seconds since the start
    std::array<MotorSnapshot, 2> motors{};
    bool running = true;
    int lineRate = 9600;
    Pose pose;
    ChassisSpeed speed;
    Pose belief;             // where the console believes the robot is
    BeliefSource beliefSource = BeliefSource::Board;
    bool followsConsole = false;         // a published odometry is followed (or waited for)
    std::optional<long long> consoleTick;  // the console's step the belief is from, when published
    double beliefTurned = 0.0;           // rad, the belief's turning in all
    Gap gap;                 // between the two, truth less belief
    std::optional<GapSinceMark> sinceMark;  // since the last mark, if any
    // m the wheels carried the robot over the ground, the mean of both
    // wheels': what they rolled, less and more by their slip.
    double travelled = 0.0;
    ConsoleGeometry console;
    std::uint64_t bytes = 0;
    std::uint64_t frames = 0;
    std::uint64_t errors = 0;
    std::uint64_t refusedLineRates = 0;
    std::optional<int> lastRefusedLineRate;
    int watchdogMs = 0;  // 0: no watchdog
    std::uint64_t watchdogTrips = 0;
    std::uint64_t wakeups = 0;  // passes of the reading loop, to tell idling from spinning

    bool HeldByWatchdog() const { return motors[0].heldByWatchdog || motors[1].heldByWatchdog; }
};

// A simulated controller board on a serial line of its own, run by a thread
// of its own: it decodes what a console sends, keeps the board's state and
// moves the chassis as the motors would, as the ground truth to compare the
// console's dead reckoning with.
//
// The constructor opens the line (and publishes the COM link) and starts;
// it throws std::runtime_error or std::invalid_argument when it cannot. The
// destructor stops and removes the link.
class Simulator {
public:
    explicit Simulator(const SimulatorOptions& options);
    ~Simulator();

    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // May be called from any thread, also while running.
    Snapshot GetSnapshot() const;

    // Marks the present poses as the start of a test drive; returns the
    // snapshot at the mark, whose sinceMark is the gap grown since the mark
    // before (nothing for the first).
    Snapshot Mark();
    // The console's Reset told by hand: the belief the board reckons starts
    // again at 0 (a belief the console publishes follows its Reset itself).
    void ResetBelief();

    // Ends the simulation and removes the link; the last state stays readable.
    void Stop();

    // The path a console opens: the COM link, or the device given.
    const std::filesystem::path& PortPath() const { return portPath_; }
    // The terminal behind it.
    const std::string& DevicePath() const { return devicePath_; }

private:
    class Worker;

    std::filesystem::path portPath_;
    std::string devicePath_;
    std::unique_ptr<Worker> worker_;
};

} // namespace boardsim
