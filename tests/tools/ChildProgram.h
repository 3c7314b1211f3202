#pragma once

#include "TestSupport.h"
#include "tests/support/ChildProcess.h"
#include "tools/board-sim/TtyLine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace boardsim::testing {

using namespace std::chrono_literals;

// board-sim run as a child with its output taken through pipes.
class Program {
public:
    explicit Program(std::vector<std::string> arguments)
        : child_(BOARD_SIM_PROGRAM, ChildSetup{std::move(arguments), {}, {}, true})
    {
    }

    // The next full line of stdout, or nothing within the timeout.
    std::optional<std::string> ReadLine(std::chrono::milliseconds timeout = 10s) { return child_.ReadLine(timeout); }

    // Waits for the end (a generous bound: the machine is shared); the exit
    // code, 128 + the signal's number when one ended it, or -1 when it did
    // not end.
    int Wait()
    {
        const std::optional<int> status = child_.Wait(60s);
        out = child_.Output();
        err = child_.Errors();
        EXPECT_TRUE(status) << "board-sim did not end";
        return status.value_or(-1);
    }

    // True once the program has ended by itself within the (generous) timeout.
    bool EndsWithin(std::chrono::milliseconds timeout = 10s) { return child_.Wait(timeout).has_value(); }

    void Signal(int number) { child_.Signal(number); }

    std::string out;
    std::string err;

private:
    ChildProcess child_;
};

// Writes frames to the board's end of the line at link (made raw, 9600 Bd)
// and reads the program's status lines, each one JSON object, until one that
// wanted takes: that line, or nothing when none came.
inline std::optional<std::string> SendAndAwaitStatus(Program& program, const std::filesystem::path& link,
                                                     const std::vector<std::uint8_t>& frames,
                                                     const std::function<bool(const std::string&)>& wanted)
{
    const int fd = ::open(link.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    EXPECT_GE(fd, 0) << link;
    if (fd < 0)
        return std::nullopt;
    std::optional<std::string> seen;
    EXPECT_TRUE(boardsim::MakeRawLine(fd, 9600));
    EXPECT_EQ(::write(fd, frames.data(), frames.size()), static_cast<ssize_t>(frames.size()));
    while (const auto line = program.ReadLine()) {
        EXPECT_EQ(line->front(), '{') << *line;
        EXPECT_EQ(line->back(), '}') << *line;
        if (wanted(*line)) {
            seen = line;
            break;
        }
    }
    ::close(fd);
    return seen;
}

} // namespace boardsim::testing
