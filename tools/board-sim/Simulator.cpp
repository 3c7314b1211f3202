#include "tools/board-sim/Simulator.h"

#include "tools/board-sim/LinePace.h"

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
    auto positive = [](double value) { return std::isfinite(value) && value > 0.0; };
    if (!positive(geometry.wheelDiameter))
        throw std::invalid_argument("the wheel diameter must be a positive number of metres");
    if (!positive(geometry.wheelDistance))
        throw std::invalid_argument("the wheel distance must be a positive number of metres");
    if (geometry.stepsPerRevolution <= 0)
        throw std::invalid_argument("the steps per revolution must be positive");
}

int MillisecondsUntil(Clock::time_point when, Clock::time_point now)
{
    if (when <= now)
        return 0;
    // Rounded up, so the poll does not wake a little early and then spin.
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(when - now).count());
}

} // namespace

class Simulator::Worker {
public:
    Worker(std::unique_ptr<BoardLine> line, std::unique_ptr<ComLink> link, const Geometry& geometry, bool pace)
        : line_(std::move(line)), link_(std::move(link)), geometry_(geometry), paced_(pace)
    {
        wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wake_ < 0)
            throw std::runtime_error(std::string("cannot create an event: ") + std::strerror(errno));
        thread_ = std::thread([this] { Run(); });
    }

    ~Worker()
    {
        Stop();
        close(wake_);
    }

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

    Snapshot GetSnapshot() const
    {
        const auto now = Clock::now();
        std::lock_guard lock(mutex_);
        Snapshot s;
        s.time = std::chrono::duration<double>(now - start_).count();
        for (std::size_t i = 0; i < 2; ++i) {
            const MotorState& motor = state_.motors[i];
            MotorSnapshot& m = s.motors[i];
            m.period = motor.period;
            m.freewheel = motor.freewheel;
            m.halfStep = motor.halfStep;
            m.outputLines = motor.outputLines;
            m.framesReceived = motor.periodFrames;
            m.framesPerSecond = rates_[i].PerSecond(now);
            m.speed = WheelSpeed(motor, state_.running, geometry_);
        }
        s.running = state_.running;
        s.lineRate = state_.lineRate;
        s.pose = state_.pose;
        s.speed = GetChassisSpeed(state_, geometry_);
        s.bytes = bytes_;
        s.frames = state_.frames;
        s.errors = state_.errors;
        s.unknownLineRates = state_.unknownLineRates;
        s.lastUnknownLineRate = state_.lastUnknownLineRate;
        s.wakeups = wakeups_.load(std::memory_order_relaxed);
        return s;
    }

private:
    void Run()
    {
        lastAdvance_ = Clock::now();
        auto nextStep = lastAdvance_ + kStep;
        std::optional<Clock::time_point> retryAt;
        std::vector<std::uint8_t> bytes;
        LinePace pace(state_.lineRate, lastAdvance_);
        for (;;) {
            auto now = Clock::now();
            pollfd fds[3] = {{wake_, POLLIN, 0}, {-1, POLLIN, 0}, {line_->WatchFd(), POLLIN, 0}};
            // Paced, the line is looked at only when a byte could have come
            // by now; the 10 ms steps wake the loop to look again.
            const std::size_t allowed = paced_ ? pace.Allowance(now) : SIZE_MAX;
            if (!retryAt && allowed > 0)
                fds[1].fd = line_->Fd();
            auto wakeAt = nextStep;
            if (retryAt && *retryAt < wakeAt)
                wakeAt = *retryAt;
            const int ready = poll(fds, 3, MillisecondsUntil(wakeAt, now));
            if (ready < 0 && errno != EINTR)
                return;  // only a broken descriptor set gets here; nothing to wait for any more
            now = Clock::now();
            if (ready > 0 && fds[0].revents != 0)
                return;
            wakeups_.fetch_add(1, std::memory_order_relaxed);

            if (ready > 0 && fds[1].revents != 0) {
                bytes.clear();
                const bool alive = line_->ReadAvailable(bytes, allowed);
                if (paced_)
                    pace.Consume(bytes.size());
                if (const std::optional<int> rate = Receive(bytes, now); rate)
                    pace.SetRate(*rate);
                // A hang-up can come with readable data (read above) and then
                // stays set: stop polling for a while instead of spinning.
                if (!alive || (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
                    line_->Drop();
                    retryAt = now + kRetry;
                    decoder_.DiscardPending();
                    std::lock_guard lock(mutex_);
                    state_.errors = decoder_.Errors();
                }
            }
            if (ready > 0 && fds[2].revents != 0)
                line_->HandleWatch();
            if (retryAt && now >= *retryAt) {
                int rate = 0;
                {
                    std::lock_guard lock(mutex_);
                    rate = state_.lineRate;
                }
                retryAt = line_->Reopen(rate) ? std::nullopt : std::optional(now + kRetry);
            }
            if (now >= nextStep) {
                std::lock_guard lock(mutex_);
                AdvanceTo(now);
                nextStep = now + kStep;
            }
        }
    }

    // Returns the new line rate when a frame announced one.
    std::optional<int> Receive(const std::vector<std::uint8_t>& bytes, Clock::time_point now)
    {
        if (bytes.empty())
            return std::nullopt;
        const std::vector<Frame> frames = decoder_.Feed(bytes);
        std::optional<int> newRate;
        {
            std::lock_guard lock(mutex_);
            // The motion so far was made at the old settings.
            AdvanceTo(now);
            bytes_ += bytes.size();
            for (const Frame& frame : frames) {
                if (auto rate = ApplyFrame(state_, frame))
                    newRate = rate;
                if (frame.kind == FrameKind::StepPeriod)
                    rates_[frame.motor].Record(now);
            }
            state_.errors = decoder_.Errors();
        }
        // The announcing frame came at the old rate; what follows comes at the new one.
        if (newRate)
            line_->SetRate(*newRate);
        return newRate;
    }

    // Caller holds mutex_.
    void AdvanceTo(Clock::time_point now)
    {
        Advance(state_, geometry_, std::chrono::duration<double>(now - lastAdvance_).count());
        lastAdvance_ = now;
    }

    std::unique_ptr<BoardLine> line_;
    std::unique_ptr<ComLink> link_;
    const Geometry geometry_;
    const bool paced_;
    const Clock::time_point start_ = Clock::now();
    int wake_ = -1;

    // Only the worker thread touches these.
    FrameDecoder decoder_;
    Clock::time_point lastAdvance_;

    mutable std::mutex mutex_;  // guards what GetSnapshot() reads
    BoardState state_;
    std::array<FrameRate, 2> rates_;
    std::uint64_t bytes_ = 0;
    std::atomic<std::uint64_t> wakeups_{0};

    std::mutex stopMutex_;
    std::thread thread_;
};

Simulator::Simulator(const SimulatorOptions& options)
{
    CheckGeometry(options.geometry);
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
        link = std::make_unique<ComLink>(ComLinkPath(options.com), line->DevicePath());
        portPath_ = link->LinkPath();
    }
    devicePath_ = line->DevicePath();
    worker_ = std::make_unique<Worker>(std::move(line), std::move(link), options.geometry, options.pace);
}

Simulator::~Simulator() = default;

Snapshot Simulator::GetSnapshot() const
{
    return worker_->GetSnapshot();
}

void Simulator::Stop()
{
    worker_->Stop();
}

} // namespace boardsim
