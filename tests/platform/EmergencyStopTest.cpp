#include "platform/EmergencyStop.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/mman.h>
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
    std::vector<Case> cases{{SIGSEGV, How::Fault}};
    for (const int s : EmergencyStop::CrashSignals)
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
