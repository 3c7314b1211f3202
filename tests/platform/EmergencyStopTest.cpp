#include "platform/EmergencyStop.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <termios.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using platform::EmergencyStop;

const std::vector<std::uint8_t> StopFrames{0x01, 0x00, 0x00, 0x06, 0x00, 0x00};

// How a forked child ended, and what it wrote into the pipe standing for
// the serial line.
struct End {
    int status = 0;  // waitpid's
    std::vector<std::uint8_t> line;
};

// Kill sends the signal; a fault makes the child's own instruction raise it.
enum class How { Sent, Fault };

[[noreturn]] void Crash(int Signal, How how)
{
    if (how == How::Fault && Signal == SIGSEGV) {
        // A page that may be read only (not a null pointer, which the
        // undefined-behaviour sanitizer would report before any fault).
        void* page = ::mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (page != MAP_FAILED)
            *static_cast<volatile int*>(page) = 1;
    }
    ::kill(::getpid(), Signal);
    // A handler that returned without ending the process: not what is tested.
    ::_exit(100);
}

// A child with a line open and stop frames prepared crashes, with or
// without the handlers installed.
End RunChild(int Signal, How how, bool install)
{
    int line[2];
    if (::pipe(line) != 0)
        return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(line[0]);
        EmergencyStop::PrepareFrames(StopFrames.data(), StopFrames.size());
        EmergencyStop::Publish(line[1]);
        if (install)
            EmergencyStop::Install();
        Crash(Signal, how);
    }
    ::close(line[1]);
    End end;
    std::uint8_t buffer[64];
    for (ssize_t n; (n = ::read(line[0], buffer, sizeof buffer)) != 0;)
        if (n > 0)
            end.line.insert(end.line.end(), buffer, buffer + n);
        else if (errno != EINTR)
            break;
    ::close(line[0]);
    while (::waitpid(child, &end.status, 0) < 0 && errno == EINTR) {
    }
    return end;
}

std::string Describe(int status)
{
    if (WIFSIGNALED(status))
        return "signal " + std::to_string(WTERMSIG(status));
    if (WIFEXITED(status))
        return "exit " + std::to_string(WEXITSTATUS(status));
    return "?";
}

} // namespace

// Each crash puts the stop frames on the line, and the program then ends
// exactly as it did without the handler: by the signal, or by a sanitizer's
// report where one handles it.
TEST(EmergencyStopTest, ACrashWritesTheStopFramesThenEndsAsBefore)
{
    struct Case {
        int signal;
        How how;
    };
    // Named here, not taken from the handler's own list: SIGTRAP (a
    // library's fatal error) and SIGSYS (a sandbox) end a program as surely
    // as the faults do.
    std::vector<Case> cases{{SIGSEGV, How::Fault}};
    for (const int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS})
        cases.push_back({s, How::Sent});
    for (const Case& c : cases) {
        SCOPED_TRACE("signal " + std::to_string(c.signal) + (c.how == How::Fault ? " (a fault)" : " (sent)"));
        const End before = RunChild(c.signal, c.how, false);
        const End now = RunChild(c.signal, c.how, true);
        EXPECT_TRUE(before.line.empty());
        EXPECT_EQ(now.line, StopFrames);
        EXPECT_EQ(Describe(now.status), Describe(before.status));
        EXPECT_NE(Describe(now.status), "exit 100");
    }
}

// Before any test that sends in this process: Send() writes only once in
// a process, and a fork inherits that.
// An exit's hook tells the board to stand; a crash later in the same exit's
// clean-up must not write the frames again, after the line's settings may
// have been given back.
TEST(EmergencyStopTest, ACrashDuringAnExitsCleanUpSendsNoSecondStop)
{
    int line[2];
    ASSERT_EQ(::pipe(line), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(line[0]);
        // Run after the hook Install() registers: the clean-up goes in reverse.
        std::atexit([] { ::abort(); });
        EmergencyStop::PrepareFrames(StopFrames.data(), StopFrames.size());
        EmergencyStop::Publish(line[1]);
        EmergencyStop::Install();
        std::exit(0);
    }
    ::close(line[1]);
    std::vector<std::uint8_t> got;
    std::uint8_t buffer[64];
    for (ssize_t n; (n = ::read(line[0], buffer, sizeof buffer)) != 0;)
        if (n > 0)
            got.insert(got.end(), buffer, buffer + n);
        else if (errno != EINTR)
            break;
    ::close(line[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    EXPECT_EQ(got, StopFrames);
    EXPECT_NE(Describe(status), "exit 0") << "the crash still ends it";
}

// A line that takes no bytes: a pipe nobody reads, or a pseudo-terminal
// whose far end stopped reading, each filled up. A dying program must not
// hang on it. The terminal's backlog (the stale commands) is discarded and
// the stop is the last thing its far end reads; a pipe keeps what it holds,
// and the stop is given up within moments. Forked, as Send() writes once in
// a process.
TEST(EmergencyStopTest, AFullLineGetsTheStopInPlaceOfItsBacklogOrIsGivenUpSoon)
{
    struct Case {
        const char* name;
        bool terminal;
    };
    for (const Case c : {Case{"a pipe", false}, Case{"a pseudo-terminal", true}}) {
        SCOPED_TRACE(c.name);
        int line[2] = {-1, -1};  // the far end reads [0], the program writes [1]
        if (c.terminal) {
            line[0] = ::posix_openpt(O_RDWR | O_NOCTTY);
            ASSERT_GE(line[0], 0);
            ASSERT_EQ(::grantpt(line[0]), 0);
            ASSERT_EQ(::unlockpt(line[0]), 0);
            line[1] = ::open(::ptsname(line[0]), O_RDWR | O_NOCTTY);
            ASSERT_GE(line[1], 0);
            for (const int fd : line) {
                termios t{};
                ASSERT_EQ(::tcgetattr(fd, &t), 0);
                ::cfmakeraw(&t);
                ASSERT_EQ(::tcsetattr(fd, TCSANOW, &t), 0);
            }
        } else {
            ASSERT_EQ(::pipe(line), 0);
        }
        for (const int fd : line)
            ASSERT_EQ(::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK), 0);
        const std::vector<std::uint8_t> stale(256, 0x33);
        std::size_t filled = 0;
        for (ssize_t w; (w = ::write(line[1], stale.data(), stale.size())) > 0;)
            filled += static_cast<std::size_t>(w);
        ASSERT_GT(filled, 0u);

        const pid_t child = ::fork();
        if (child == 0) {
            EmergencyStop::PrepareFrames(StopFrames.data(), StopFrames.size());
            EmergencyStop::Publish(line[1]);
            ::_exit(EmergencyStop::Send() ? 1 : 0);
        }
        ASSERT_GT(child, 0);
        // Generous: the wait is a fraction of a second; an endless one is
        // what is caught.
        int status = 0;
        pid_t ended = 0;
        for (int i = 0; i < 2000 && (ended = ::waitpid(child, &status, WNOHANG)) == 0; ++i)
            ::usleep(10000);
        if (ended == 0) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            ADD_FAILURE() << "the stop's write on a full line never gave up";
        }
        std::vector<std::uint8_t> got;
        std::uint8_t buffer[4096];
        for (ssize_t n; (n = ::read(line[0], buffer, sizeof buffer)) > 0;)
            got.insert(got.end(), buffer, buffer + n);
        ::close(line[0]);
        ::close(line[1]);
        EXPECT_EQ(Describe(status), c.terminal ? "exit 1" : "exit 0") << "whether the stop went";
        ASSERT_GE(got.size(), StopFrames.size());
        const std::vector<std::uint8_t> tail(got.end() - static_cast<std::ptrdiff_t>(StopFrames.size()), got.end());
        if (c.terminal) {
            EXPECT_EQ(tail, StopFrames) << "the last the far end reads";
        } else {
            EXPECT_EQ(got.size(), filled) << "a pipe loses nothing";
        }
    }
}

// The descriptor is the line's only while it is published; a withdrawal by
// a line that is no longer the published one leaves the new one.
TEST(EmergencyStopTest, OnlyThePublishedLineIsWrittenTo)
{
    int first[2];
    int second[2];
    ASSERT_EQ(::pipe(first), 0);
    ASSERT_EQ(::pipe(second), 0);
    EmergencyStop::PrepareFrames(StopFrames.data(), StopFrames.size());

    EmergencyStop::Publish(first[1]);
    EmergencyStop::Publish(second[1]);
    EmergencyStop::Withdraw(first[1]);
    EXPECT_EQ(EmergencyStop::Published(), second[1]);
    EXPECT_TRUE(EmergencyStop::Send());
    EmergencyStop::Withdraw(second[1]);
    EXPECT_EQ(EmergencyStop::Published(), -1);
    EXPECT_FALSE(EmergencyStop::Send()) << "no line: nothing written";

    for (int* p : {first, second}) {
        ::close(p[1]);
        std::vector<std::uint8_t> got(64);
        const ssize_t n = ::read(p[0], got.data(), got.size());
        got.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        EXPECT_EQ(got, p == second ? StopFrames : std::vector<std::uint8_t>{});
        ::close(p[0]);
    }
}
