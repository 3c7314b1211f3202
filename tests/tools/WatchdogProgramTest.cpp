// A console killed outright (SIGKILL) sends no stop: only the board's
// watchdog can stop the robot then. The console here is the console's own
// chassis in a forked child, driving the built board-sim over its COM link.
#include "motor/DifferentialDrive.h"
#include "platform/ui/ManualUiLoop.h"
#include "tests/support/ForkedChild.h"

#include "ChildProgram.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <string>
#include <functional>
#include <thread>

namespace fs = std::filesystem;
using namespace boardsim::testing;
using namespace std::chrono_literals;

namespace {

// A console driving straight ahead at 0.1 m/s on COM1 until it is killed:
// its loop runs in step with real time, as the console's own does.
pid_t StartDrivingConsole()
{
    return StartChild([] {
        platform::ManualUiLoop loop;
        motor::TDifferentialDrive drive(loop);
        if (!drive.Port->Open())
            return 1;
        drive.SetWheelDiameter(0.1);
        drive.WheelDistance = 0.34;
        drive.SetForwardSpeed(0.1);
        for (;;) {
            std::this_thread::sleep_for(5ms);
            loop.Advance(5);
        }
    });
}

std::optional<double> Number(const std::string& line, const std::string& name)
{
    const auto at = line.find("\"" + name + "\":");
    if (at == std::string::npos)
        return std::nullopt;
    return std::strtod(line.c_str() + at + name.size() + 3, nullptr);
}

// The next status line for which wanted holds, within the (generous) bound.
std::optional<std::string> AwaitStatus(Program& program, const std::function<bool(const std::string&)>& wanted)
{
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
        const auto line = program.ReadLine();
        if (!line)
            return std::nullopt;
        if (wanted(*line))
            return line;
    }
    return std::nullopt;
}

} // namespace

TEST(WatchdogProgramTest, AfterTheConsoleIsKilledTheWatchdogStopsTheRobot)
{
    struct Case {
        const char* name;
        std::vector<std::string> watchdog;
        bool stops;
    };
    const Case cases[] = {
        {"the window's default", {}, true},
        {"no watchdog", {"--watchdog", "0"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedConfigHome home;
        ScopedEnvironment environment;
        environment.Set("QT_QPA_PLATFORM", "offscreen");
        std::vector<std::string> arguments{"--view", "--json", "--interval", "50"};
        arguments.insert(arguments.end(), c.watchdog.begin(), c.watchdog.end());
        Program board(arguments);
        ASSERT_TRUE(WaitUntil([&] { return fs::is_symlink(home.Ports() / "COM1"); })) << board.err;

        const pid_t console = StartDrivingConsole();
        ASSERT_GT(console, 0);
        const auto driving = AwaitStatus(board, [](const std::string& line) {
            return line.find("\"period\":1963") != std::string::npos && Number(line, "x").value_or(0) > 0.05;
        });
        ::kill(console, SIGKILL);
        EXPECT_EQ(WaitForChild(console), -1);
        ASSERT_TRUE(driving) << "the console never drove the board";

        // Half a second of silence is 0.05 m at this speed; give the
        // machine slack, and look again a good while later.
        const double killedAt = *Number(*driving, "x");
        const double killedTime = *Number(*driving, "time");
        const auto after = [&](double seconds) {
            return AwaitStatus(board, [&](const std::string& line) {
                return Number(line, "time").value_or(0) >= killedTime + seconds;
            });
        };
        const auto first = after(1.5);
        const auto later = after(3.0);
        ASSERT_TRUE(first && later);
        const double moved = *Number(*later, "x") - *Number(*first, "x");
        if (c.stops) {
            EXPECT_NE(first->find("\"heldByWatchdog\":true"), std::string::npos) << *first;
            EXPECT_EQ(moved, 0.0) << *later;
            EXPECT_LT(*Number(*first, "x") - killedAt, 0.25) << "it stopped, but late";
            EXPECT_NE(later->find("\"watchdogTrips\":1"), std::string::npos) << *later;
        } else {
            EXPECT_EQ(first->find("\"heldByWatchdog\":true"), std::string::npos) << *first;
            EXPECT_GT(moved, 0.1) << *later;
        }
        board.Signal(SIGTERM);
        EXPECT_EQ(board.Wait(), 0) << board.err;
    }
}
