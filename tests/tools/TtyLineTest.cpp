/*
 * Checks the line helpers on a real pseudo-terminal pair and, for refusals, on a pipe. Settings
 * are made through the master and read back, and bytes are sent both ways and compared whole.
 */
#include "platform/serial/LineRates.h"
#include "tools/board-sim/TtyLine.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

namespace {

struct Pty {
    // EXPECT, not ASSERT: a fatal assertion returns from its function, which a constructor does
    // not allow.
    Pty() { EXPECT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0); }
    ~Pty()
    {
        close(master);
        close(slave);
    }
    int master = -1;
    int slave = -1;
};

std::vector<std::uint8_t> ReadSome(int fd)
{
    std::vector<std::uint8_t> bytes;
    pollfd p{fd, POLLIN, 0};
    // Collects until 200 ms pass with nothing to read, so data arriving in pieces is joined and a
    // surplus byte, such as an added CR, still shows up in the comparison.
    while (poll(&p, 1, 200) > 0) {
        std::uint8_t buffer[64];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        // After a hang-up poll keeps reporting the descriptor ready; leaving here prevents an
        // endless loop.
        if (n <= 0)
            break;
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    return bytes;
}

} // namespace

TEST(TtyLineTest, EveryRateOfThePortIsSetAndReadBack)
{
    Pty pty;
    ASSERT_TRUE(boardsim::MakeRawLine(pty.master, 9600));
    EXPECT_EQ(boardsim::LineRate(pty.slave), 9600);
    for (int rate : platform::PortLineRates()) {
        SCOPED_TRACE(rate);
        ASSERT_TRUE(boardsim::SetLineRate(pty.master, rate));
        // The terminal's settings are shared: the console's end sees the rate too.
        EXPECT_EQ(boardsim::LineRate(pty.slave), rate);
        EXPECT_EQ(boardsim::LineRate(pty.master), rate);
    }
}

TEST(TtyLineTest, RawLinePassesEveryByteUnchanged)
{
    Pty pty;
    ASSERT_TRUE(boardsim::MakeRawLine(pty.master, 9600));
    // 0x0A is the run/stop command and must not become CR LF; 0x0D, 0x03
    // (interrupt), 0x11/0x13 (flow control) and 0x7F must not be eaten either.
    const std::vector<std::uint8_t> bytes = {0x0A, 0x01, 0x0D, 0x03, 0x11, 0x13, 0x04, 0x7F, 0xFF, 0x00};
    ASSERT_EQ(write(pty.slave, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    EXPECT_EQ(ReadSome(pty.master), bytes);
    ASSERT_EQ(write(pty.master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    EXPECT_EQ(ReadSome(pty.slave), bytes);
}

TEST(TtyLineTest, NoTerminalIsRefused)
{
    // A pipe's descriptors are open and valid, so a refusal comes from their not being a terminal.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    EXPECT_FALSE(boardsim::MakeRawLine(fds[0], 9600));
    EXPECT_FALSE(boardsim::SetLineRate(fds[0], 9600));
    EXPECT_EQ(boardsim::LineRate(fds[0]), std::nullopt);
    close(fds[0]);
    close(fds[1]);
}
