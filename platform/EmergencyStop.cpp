#include "platform/EmergencyStop.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace platform {

const int EmergencyStop::CrashSignals[CrashSignalCount] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};

namespace {

// Atomics that need no lock, so that a signal handler may read them whatever
// the interrupted code was doing.
std::atomic<int> descriptor{-1};
std::array<std::atomic<std::uint8_t>, EmergencyStop::MaxFrameBytes> frames{};
std::atomic<std::size_t> frameCount{0};
std::atomic<bool> sent{false};
std::atomic<void (*)() noexcept> afterStop{nullptr};

static_assert(std::atomic<int>::is_always_lock_free);
static_assert(std::atomic<std::uint8_t>::is_always_lock_free);
static_assert(std::atomic<std::size_t>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);
static_assert(std::atomic<void (*)() noexcept>::is_always_lock_free);

// What each crash signal did before Install(), restored before the signal is
// let go on.
struct sigaction previous[EmergencyStop::CrashSignalCount];

// The crash handler's own stack, for a crash that is a stack overflow.
alignas(16) std::uint8_t alternateStack[64 * 1024];

void StopThenLastStep()
{
    const int saved = errno;
    EmergencyStop::Send();
    if (auto* step = afterStop.load())
        step();
    errno = saved;
}

void OnCrash(int Signal, siginfo_t* Info, void*)
{
    StopThenLastStep();
    const int saved = errno;
    for (int i = 0; i < EmergencyStop::CrashSignalCount; ++i)
        if (EmergencyStop::CrashSignals[i] == Signal)
            ::sigaction(Signal, &previous[i], nullptr);
    // A fault comes back as soon as this returns (the instruction runs
    // again) and meets the old action with its own details; a signal that
    // was sent (kill, abort) has to be sent again. It is blocked until this
    // handler returns.
    if (Info == nullptr || Info->si_code <= 0)
        ::raise(Signal);
    errno = saved;
}

void OnExit()
{
    if (EmergencyStop::Published() >= 0)
        StopThenLastStep();
}

} // namespace

void EmergencyStop::PrepareFrames(const std::uint8_t* Frames, std::size_t Count)
{
    const std::size_t n = Count < MaxFrameBytes ? Count : MaxFrameBytes;
    // Withdrawn while they change: a crash meanwhile sends nothing rather
    // than a mixture.
    frameCount.store(0);
    for (std::size_t i = 0; i < n; ++i)
        frames[i].store(Frames[i]);
    frameCount.store(n);
}

void EmergencyStop::Publish(int Descriptor)
{
    descriptor.store(Descriptor);
}

void EmergencyStop::Withdraw(int Descriptor)
{
    int expected = Descriptor;
    descriptor.compare_exchange_strong(expected, -1);
}

int EmergencyStop::Published()
{
    return descriptor.load();
}

void EmergencyStop::AfterStop(void (*Step)() noexcept)
{
    afterStop.store(Step);
}

bool EmergencyStop::Send() noexcept
{
    if (sent.exchange(true))
        return false;
    const int fd = descriptor.load();
    const std::size_t n = frameCount.load();
    std::uint8_t bytes[MaxFrameBytes];
    for (std::size_t i = 0; i < n; ++i)
        bytes[i] = frames[i].load();
    return fd >= 0 && n > 0 && WriteInstead(fd, bytes, n);
}

bool EmergencyStop::WriteInstead(int Descriptor, const std::uint8_t* Bytes, std::size_t Count) noexcept
{
    if (Descriptor < 0)
        return false;
    const int saved = errno;
    // tcflush() itself, which is async-signal-safe.
    ::ioctl(Descriptor, TCFLSH, TCOFLUSH);
    std::size_t done = 0;
    // A line that takes nothing for this long is not going to: a dying
    // program must not hang on it.
    int waits = 5;
    while (done < Count) {
        const ssize_t r = ::write(Descriptor, Bytes + done, Count - done);
        if (r > 0) {
            done += static_cast<std::size_t>(r);
        } else if (r < 0 && errno == EINTR) {
            continue;
        } else if (r < 0 && errno == EAGAIN && waits-- > 0) {
            pollfd p{Descriptor, POLLOUT, 0};
            ::poll(&p, 1, 100);
        } else {
            break;
        }
    }
    errno = saved;
    return done == Count;
}

bool EmergencyStop::Sent()
{
    return sent.load();
}

void EmergencyStop::Install()
{
    static const bool installed = [] {
        // Only where nobody (a sanitizer) has given this thread a stack of
        // its own for its handlers already.
        stack_t current{};
        if (::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) != 0) {
            stack_t own{};
            own.ss_sp = alternateStack;
            own.ss_size = sizeof alternateStack;
            ::sigaltstack(&own, nullptr);
        }
        for (int i = 0; i < CrashSignalCount; ++i) {
            struct sigaction action {};
            action.sa_sigaction = OnCrash;
            action.sa_flags = SA_SIGINFO | SA_ONSTACK;
            sigemptyset(&action.sa_mask);
            ::sigaction(CrashSignals[i], &action, &previous[i]);
        }
        std::atexit(OnExit);
        std::at_quick_exit(OnExit);
        return true;
    }();
    (void)installed;
}

} // namespace platform
