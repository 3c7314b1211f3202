/*
 * Records the frames a program writes to a COM port: a pseudo-terminal stands behind the port's
 * link, and one thread reads, times and decodes what reaches the controlling side. The other
 * methods share the frames, counters and request flags with that thread under mutex_. A request
 * sets its flag and then writes to the wake_ eventfd, which brings the thread out of its poll to
 * look at the flags again.
 */
#include "tests/support/WireTap.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <unistd.h>

namespace probe {

WireTap::WireTap(int ComNumber)
{
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    char name[128];
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0 ||
        ::ptsname_r(master_, name, sizeof name) != 0) {
        // No destructor runs for an object whose constructor throws, so each failure path here
        // closes what was opened.
        CloseLine();
        throw std::runtime_error("no pseudo-terminal");
    }
    terminalPath_ = name;
    // Held open so that the controlling side sees no hang-up while the program has the port
    // closed.
    keep_ = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    try {
        if (keep_ < 0 || wake_ < 0)
            throw std::runtime_error("cannot open " + terminalPath_);
        link_ = std::make_unique<boardsim::ComLink>(boardsim::ComLinkPath(ComNumber), terminalPath_);
    } catch (...) {
        CloseLine();
        if (wake_ >= 0)
            ::close(wake_);
        throw;
    }
    // Started last, when the descriptors that Read uses are in place and nothing further can throw
    // past a running thread.
    reader_ = std::thread([this] { Read(); });
}

WireTap::~WireTap()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t w = ::write(wake_, &one, sizeof one);
    // The reader may be polling master_ and wake_ until it is joined; both are closed after that.
    reader_.join();
    CloseLine();
    ::close(wake_);
}

// Runs on the reader thread or while there is no reader, which is why Read may use master_ without
// the lock. The descriptors are left at -1, so closing again after HangUp does no harm.
void WireTap::CloseLine()
{
    link_.reset();
    if (keep_ >= 0)
        ::close(keep_);
    keep_ = -1;
    if (master_ >= 0)
        ::close(master_);
    master_ = -1;
}

void WireTap::HangUp()
{
    std::unique_lock<std::mutex> lock(mutex_);
    hangUp_ = true;
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t w = ::write(wake_, &one, sizeof one);
    // Waiting releases the mutex, which the reader needs to close the line. When the line is
    // already closed this returns at once.
    hungUp_.wait(lock, [this] { return master_ < 0; });
}

// From its next round the reader leaves the line alone, so what the program writes piles up in the
// terminal; a read already under way may still be recorded.
void WireTap::Stall()
{
    std::lock_guard<std::mutex> lock(mutex_);
    stalled_ = true;
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t w = ::write(wake_, &one, sizeof one);
}

void WireTap::Drain()
{
    std::lock_guard<std::mutex> lock(mutex_);
    stalled_ = false;
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t w = ::write(wake_, &one, sizeof one);
}

// Expects a stalled reader, since one that reads keeps making room. keep_ is non-blocking, so a
// full line shows as a refused write; the result counts the zeros that went in.
std::size_t WireTap::FillLine()
{
    const std::uint8_t zeros[256] = {};
    std::size_t filled = 0;
    // Big pieces first, then single bytes: the terminal may refuse a big
    // piece and still have room for a few bytes (a frame) in its last
    // buffer. The kernel moves what was written on to the far end's line
    // discipline a moment later, which frees room again: full is when a
    // round after a pause finds none.
    for (int round = 0; round < 100; ++round) {
        std::size_t now = 0;
        for (const std::size_t piece : {sizeof zeros, std::size_t{1}}) {
            for (;;) {
                const ssize_t w = ::write(keep_, zeros, piece);
                if (w > 0)
                    now += static_cast<std::size_t>(w);
                else if (!(w < 0 && errno == EINTR))
                    break;
            }
        }
        filled += now;
        // An empty first round proves nothing, as no pause came before it. The 100 rounds bound
        // the pauses to about two seconds.
        if (now == 0 && round > 0)
            break;
        ::poll(nullptr, 0, 20);
    }
    return filled;
}

void WireTap::Read()
{
    for (;;) {
        bool stalled = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stalled = stalled_;
            if (stopping_)
                return;
            if (hangUp_ && master_ >= 0) {
                // Closed here, where nothing polls it any more: a descriptor
                // closed under a poll stays open until the poll returns.
                CloseLine();
                decoder_.DiscardPending();
                hungUp_.notify_all();
            }
        }
        pollfd p[2] = {{wake_, POLLIN, 0}, {master_, POLLIN, 0}};
        // With the line closed or stalled only wake_ is polled, and p[1].revents keeps its initial
        // 0. There is no timeout: a request has to write to wake_ to be noticed.
        const int n = ::poll(p, master_ >= 0 && !stalled ? 2 : 1, -1);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (p[0].revents != 0) {
            std::uint64_t count;
            // One read sets the eventfd back to zero however many requests were added up, and the
            // next round looks at all the flags.
            [[maybe_unused]] const ssize_t r = ::read(wake_, &count, sizeof count);
            continue;
        }
        if ((p[1].revents & POLLIN) == 0) {
            if ((p[1].revents & (POLLHUP | POLLERR)) != 0)
                ::poll(nullptr, 0, 5);  // nobody on the terminal end: no spinning
            continue;
        }
        std::uint8_t buffer[4096];
        const ssize_t r = ::read(master_, buffer, sizeof buffer);
        // Taken before waiting for the lock, so that a busy test does not delay it. Frames
        // completed by the same read share this time.
        const Clock::time_point at = Clock::now();
        if (r <= 0)
            continue;
        std::lock_guard<std::mutex> lock(mutex_);
        bytes_ += static_cast<std::uint64_t>(r);
        // Byte by byte, so that each frame knows the errors before it.
        for (ssize_t i = 0; i < r; ++i)
            for (const boardsim::Frame& f : decoder_.Feed({buffer + i, 1}))
                frames_.push_back({at, f, decoder_.Errors()});
    }
}

std::vector<WireFrame> WireTap::Frames(std::size_t From) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (From >= frames_.size())
        return {};
    return {frames_.begin() + static_cast<std::ptrdiff_t>(From), frames_.end()};
}

// Taken before an action, the count serves as From for Frames or WaitFor: with 5 frames recorded,
// From 5 begins at the sixth.
std::size_t WireTap::FrameCount() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return frames_.size();
}

std::uint64_t WireTap::Bytes() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return bytes_;
}

std::uint64_t WireTap::ErrorBytes() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return decoder_.Errors();
}

// Match runs with mutex_ held and must not call this object's locking methods; Poll runs without
// it and may. next carries over between rounds, so each frame is tried once. Frames are looked at
// before the clock, so even a zero Timeout finds one already recorded.
std::optional<WireFrame> WireTap::WaitFor(std::size_t From, const std::function<bool(const WireFrame&)>& Match,
                                          std::chrono::milliseconds Timeout, const std::function<void()>& Poll)
{
    const Clock::time_point deadline = Clock::now() + Timeout;
    std::size_t next = From;
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (; next < frames_.size(); ++next)
                if (Match(frames_[next]))
                    return frames_[next];
        }
        if (Clock::now() >= deadline)
            return std::nullopt;
        if (Poll)
            Poll();
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace probe
