/*
 * Runs a simulated board on a serial line or a pseudo-terminal, in a background thread, and lets
 * other threads take snapshots of it. The public class checks the options, opens the line and
 * hands it to a worker, to which its calls are then forwarded. The worker's loop waits in poll,
 * feeds the bytes it reads to the board, moves the board's clock on and reopens a lost line. Board
 * state is changed and copied under one mutex, while the line itself is used by the loop alone
 * until the thread has been joined.
 */
#include "tools/board-sim/Simulator.h"

#include "tools/board-sim/LinePace.h"
#include "tools/board-sim/PublishedOdometry.h"

#include "tools/board-sim/BoardLine.h"
#include "tools/board-sim/ComLink.h"
#include "tools/board-sim/FrameDecoder.h"
#include "tools/board-sim/FrameRate.h"

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace boardsim {

namespace {

using Clock = std::chrono::steady_clock;

// The pose moves on in steps this long even when no frame arrives.
constexpr auto kStep = std::chrono::milliseconds(10);
// How long a lost device rests before it is opened again.
constexpr auto kRetry = std::chrono::milliseconds(500);

void CheckGeometry(const Geometry& geometry)
{
    // Infinity is greater than zero, so the comparison alone would let it through; NaN fails both
    // tests.
    auto positive = [](double value) { return std::isfinite(value) && value > 0.0; };
    if (!positive(geometry.wheelDiameter))
        throw std::invalid_argument("the wheel diameter must be a positive number of metres");
    if (!positive(geometry.wheelDistance))
        throw std::invalid_argument("the wheel distance must be a positive number of metres");
    if (geometry.stepsPerRevolution <= 0)
        throw std::invalid_argument("the steps per revolution must be positive");
}

void CheckWatchdog(int milliseconds)
{
    // Zero passes, as it means no watchdog.
    if (milliseconds < 0)
        throw std::invalid_argument("the watchdog's time cannot be negative");
}

// Gives poll its timeout. A deadline already past gives 0, since a negative timeout would make
// poll wait without end. With 9.2 ms left the result is 10.
int MillisecondsUntil(Clock::time_point when, Clock::time_point now)
{
    if (when <= now)
        return 0;
    // Rounded up, so the poll does not wake a little early and then spin.
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(when - now).count());
}

} // namespace

// Owns the line, the link, the board and the thread. The thread runs from the end of the
// constructor until Stop() joins it.
class Simulator::Worker {
public:
    Worker(std::unique_ptr<BoardLine> line, std::unique_ptr<ComLink> link, const SimulatorOptions& options)
        : line_(std::move(line)),
          link_(std::move(link)),
          paced_(options.pace),
          watchdogMs_(options.watchdogMs),
          board_(options.geometry, options.watchdogMs / 1000.0, options.flaws,
                 options.console.value_or(ConsoleGeometry{}))
    {
        if (!options.consoleOdometry.empty())
            published_ = std::make_unique<PublishedOdometry>(options.consoleOdometry);
        wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wake_ < 0)
            throw std::runtime_error(std::string("cannot create an event: ") + std::strerror(errno));
        // Started last, because Run() uses the board, the line and the wake event at once and
        // without waiting for the constructor.
        thread_ = std::thread([this] { Run(); });
    }

    ~Worker()
    {
        // The thread must be joined before the event is closed, as it polls that descriptor, and
        // before the members it uses are destroyed.
        Stop();
        close(wake_);
    }

    // May be called again: a joined thread is no longer joinable, and resetting an empty pointer
    // does nothing. The board is kept, so GetSnapshot() still works afterwards.
    void Stop()
    {
        std::lock_guard stopping(stopMutex_);
        if (thread_.joinable()) {
            const std::uint64_t one = 1;
            // Cannot fail short of a counter overflow; the thread also ends on its own.
            [[maybe_unused]] const ssize_t written = write(wake_, &one, sizeof one);
            thread_.join();
        }
        // The name goes first, so nobody opens a terminal that is about to close.
        link_.reset();
        line_.reset();
    }

    // Copies the state without moving the board on: the pose is as the loop last left it, while
    // the time is that of the call. Line and link are not touched, since Stop() may have released
    // them.
    Snapshot GetSnapshot() const
    {
        const auto now = Clock::now();
        std::lock_guard lock(mutex_);
        const BoardState& state = board_.State();
        const Geometry& geometry = board_.GetGeometry();
        Snapshot s;
        s.time = std::chrono::duration<double>(now - start_).count();
        for (std::size_t i = 0; i < 2; ++i) {
            const MotorState& motor = state.motors[i];
            MotorSnapshot& m = s.motors[i];
            m.period = motor.period;
            m.freewheel = motor.freewheel;
            m.halfStep = motor.halfStep;
            m.outputLines = motor.outputLines;
            m.framesReceived = motor.periodFrames;
            m.framesPerSecond = rates_[i].PerSecond(now);
            m.speed = WheelSpeed(motor, state.running, geometry);
            m.heldByWatchdog = motor.heldByWatchdog;
            m.stalled = board_.GetRobot().Motor(static_cast<int>(i)).stalled;
            m.lostSteps = board_.GetRobot().Motor(static_cast<int>(i)).lostSteps;
        }
        s.running = state.running;
        s.lineRate = state.lineRate;
        s.pose = state.pose;
        s.speed = GetChassisSpeed(state, geometry);
        s.followsConsole = published_ != nullptr;
        // Until the console's first row has been read this is empty, and the board's own reckoning
        // is shown instead, with the source left at its default.
        if (publishedLast_) {
            s.belief = {publishedLast_->X, publishedLast_->Y, publishedLast_->Heading};
            s.beliefSource = BeliefSource::Console;
            s.consoleTick = publishedLast_->Tick;
            s.beliefTurned = publishedTurned_;
        } else {
            s.belief = board_.Belief().GetPose();
            s.beliefTurned = board_.Belief().Turned();
        }
        // Must follow both the pose and the choice of belief above, since it compares the two.
        s.gap = GapBetween(s.pose, s.belief);
        s.travelled = board_.GetRobot().Travelled();
        s.console = board_.Belief().GetGeometry();
        s.bytes = bytes_;
        s.frames = state.frames;
        s.errors = state.errors;
        s.refusedLineRates = state.refusedLineRates;
        s.lastRefusedLineRate = state.lastRefusedLineRate;
        s.watchdogMs = watchdogMs_;
        s.watchdogTrips = state.watchdogTrips;
        s.wakeups = wakeups_.load(std::memory_order_relaxed);
        // Comes last because Marked() takes the pose, belief, time, distance and turning from the
        // finished snapshot.
        if (mark_)
            s.sinceMark = SinceMark(*mark_, Marked(s));
        return s;
    }

    Snapshot Mark()
    {
        // Taken before the lock, because GetSnapshot() locks the same mutex and it is not
        // recursive. The mark is made from this copy, so it matches what the caller gets even if
        // the board moves on in between.
        const Snapshot s = GetSnapshot();
        std::lock_guard lock(mutex_);
        mark_ = Marked(s);
        return s;
    }

    void ResetBelief()
    {
        std::lock_guard lock(mutex_);
        board_.ResetBelief();
    }

private:
    void Run()
    {
        auto nextStep = Clock::now() + kStep;
        std::optional<Clock::time_point> retryAt;
        std::vector<std::uint8_t> bytes;
        LinePace pace(BoardState{}.lineRate, Clock::now());
        for (;;) {
            auto now = Clock::now();
            // The wake event, the line and the line's watch. Poll skips a negative descriptor, so
            // the line stays out of the wait until it is filled in below.
            pollfd fds[3] = {{wake_, POLLIN, 0}, {-1, POLLIN, 0}, {line_->WatchFd(), POLLIN, 0}};
            // Paced, the line is looked at only when a byte could have come
            // by now; the 10 ms steps wake the loop to look again.
            const std::size_t allowed = paced_ ? pace.Allowance(now) : SIZE_MAX;
            // While a retry is pending the line is left out, so a lost device is neither polled
            // nor read.
            if (!retryAt && allowed > 0)
                fds[1].fd = line_->Fd();
            auto wakeAt = nextStep;
            if (retryAt && *retryAt < wakeAt)
                wakeAt = *retryAt;
            const int ready = poll(fds, 3, MillisecondsUntil(wakeAt, now));
            // An interrupted poll goes on: ready is then negative, which skips the descriptor
            // checks, but the timed work below still runs.
            if (ready < 0 && errno != EINTR)
                return;  // only a broken descriptor set gets here; nothing to wait for any more
            now = Clock::now();
            if (ready > 0 && fds[0].revents != 0)
                return;
            wakeups_.fetch_add(1, std::memory_order_relaxed);

            // Any event counts, not only POLLIN, because poll reports hang-ups and errors unasked.
            if (ready > 0 && fds[1].revents != 0) {
                bytes.clear();
                const bool alive = line_->ReadAvailable(bytes, allowed);
                // Charged before Receive() can change the rate, since these bytes were read under
                // the old one.
                if (paced_)
                    pace.Consume(bytes.size());
                if (const std::optional<int> rate = Receive(bytes, now); rate)
                    pace.SetRate(*rate);
                // A hang-up can come with readable data (read above) and then
                // stays set: stop polling for a while instead of spinning.
                if (!alive || (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
                    line_->Drop();
                    retryAt = now + kRetry;
                    // Taken only after the line is dropped, so that snapshots do not wait for it.
                    // A frame cut off by the loss must not be completed by bytes that come after
                    // the reopening.
                    std::lock_guard lock(mutex_);
                    board_.DropPartialFrame();
                }
            }
            if (ready > 0 && fds[2].revents != 0)
                line_->HandleWatch();
            if (retryAt && now >= *retryAt) {
                int rate = 0;
                {
                    // Held just for reading the rate, so that a slow reopening does not block
                    // GetSnapshot(). The device comes back at the rate last announced, not the
                    // initial one.
                    std::lock_guard lock(mutex_);
                    rate = board_.State().lineRate;
                }
                // Success clears the retry and the next pass polls the line again; failure sets
                // another 500 ms.
                retryAt = line_->Reopen(rate) ? std::nullopt : std::optional(now + kRetry);
            }
            if (now >= nextStep) {
                // Read outside the lock: only this thread touches the file.
                const bool newBelief = published_ && published_->Poll();
                std::lock_guard lock(mutex_);
                // Takes the absolute time, so a late pass loses nothing: after a 35 ms delay the
                // board is moved on to the present in one call.
                board_.AdvanceTo(Seconds(now));
                if (newBelief) {
                    publishedLast_ = published_->Last();
                    publishedTurned_ = published_->Turned();
                }
                // Counted from now and not from the planned moment, so a delay is not followed by
                // a burst of catch-up steps.
                nextStep = now + kStep;
            }
        }
    }

    // Returns the new line rate when a frame announced one.
    std::optional<int> Receive(const std::vector<std::uint8_t>& bytes, Clock::time_point now)
    {
        if (bytes.empty())
            return std::nullopt;
        std::optional<int> newRate;
        {
            // Bytes, frame rates and board change under one lock, so a snapshot never shows a
            // frame counted in one and not in the others. The lock ends before the line's rate is
            // set.
            std::lock_guard lock(mutex_);
            const Board::Received received = board_.Receive(bytes, Seconds(now));
            bytes_ += bytes.size();
            for (const Frame& frame : received.frames)
                if (frame.kind == FrameKind::StepPeriod)
                    rates_[frame.motor].Record(now);
            newRate = received.lineRate;
        }
        // The announcing frame came at the old rate; what follows comes at the new one.
        if (newRate)
            line_->SetRate(*newRate);
        return newRate;
    }

    // The board's clock: seconds since the start.
    double Seconds(Clock::time_point when) const { return std::chrono::duration<double>(when - start_).count(); }

    static MarkedPoses Marked(const Snapshot& s) { return {s.pose, s.belief, s.time, s.travelled, s.beliefTurned}; }

    std::unique_ptr<BoardLine> line_;
    std::unique_ptr<ComLink> link_;
    const bool paced_;
    const int watchdogMs_;
    // Zero of both the board's clock and the snapshot's time; a steady clock is not moved by
    // changes to the system time.
    const Clock::time_point start_ = Clock::now();
    int wake_ = -1;

    mutable std::mutex mutex_;  // guards what GetSnapshot() reads
    Board board_;
    std::array<FrameRate, 2> rates_;
    std::uint64_t bytes_ = 0;
    // Atomic because the loop counts its passes without taking the mutex.
    std::atomic<std::uint64_t> wakeups_{0};
    std::unique_ptr<PublishedOdometry> published_;  // this thread's alone
    // The loop's copy of the last row, made under the mutex, so that GetSnapshot() need not touch
    // the reader.
    std::optional<motor::OdometryRecord> publishedLast_;
    double publishedTurned_ = 0.0;
    std::optional<MarkedPoses> mark_;

    // Separate from the state's mutex: Stop() holds it while joining, and the loop may need the
    // other one to finish its pass.
    std::mutex stopMutex_;
    std::thread thread_;
};

Simulator::Simulator(const SimulatorOptions& options)
{
    // Checked before anything is opened, so bad options leave no terminal or link behind.
    CheckGeometry(options.geometry);
    CheckWatchdog(options.watchdogMs);
    const int rate = BoardState{}.lineRate;
    std::unique_ptr<BoardLine> line;
    std::unique_ptr<ComLink> link;
    if (!options.device.empty()) {
        line = BoardLine::OpenDevice(options.device, rate);
        portPath_ = options.device;
    } else {
        if (options.com < 1)
            throw std::invalid_argument("the COM number must be 1 or more");
        line = BoardLine::CreatePseudoTerminal(rate);
        // The terminal has to exist first, as the link is made to its path.
        link = std::make_unique<ComLink>(ComLinkPath(options.com), line->DevicePath());
        portPath_ = link->LinkPath();
    }
    devicePath_ = line->DevicePath();
    SimulatorOptions settled = options;
    // Settled once here, so a later change to the settings file does not alter a running
    // simulation.
    if (!settled.console)
        settled.console = ReadConsoleGeometry(ConsoleSettingsFile());
    worker_ = std::make_unique<Worker>(std::move(line), std::move(link), settled);
}

// Defined here, where Worker is complete, as the unique_ptr needs that to delete it.
Simulator::~Simulator() = default;

Snapshot Simulator::GetSnapshot() const
{
    return worker_->GetSnapshot();
}

Snapshot Simulator::Mark()
{
    return worker_->Mark();
}

void Simulator::ResetBelief()
{
    worker_->ResetBelief();
}

void Simulator::Stop()
{
    worker_->Stop();
}

} // namespace boardsim
