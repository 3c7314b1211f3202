#include "motor/DifferentialDrive.h"
#include "platform/EmergencyStop.h"
#include "platform/ui/ManualUiLoop.h"
#include "tools/board-sim/FrameDecoder.h"
#include "tools/board-sim/Simulator.h"

#include "tests/support/EnvironmentVariable.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <thread>
#include <vector>

#include <unistd.h>

using motor::TDifferentialDrive;
using platform::ManualUiLoop;
using Clock = std::chrono::steady_clock;

namespace {

// A private configuration folder, so COM1 is the simulator's link and never
// a serial line of the machine.
struct TempConfig {
    TempDir folder;
    std::filesystem::path dir = folder.Path();
    ScopedEnvironmentVariable xdg{"XDG_CONFIG_HOME", dir.string()};
};

// Runs the user-interface loop in step with real time (the board needs real
// time) until pred() holds or the bound passes; returns the time it took.
std::chrono::milliseconds RunUntil(ManualUiLoop& loop, const std::function<bool()>& pred,
                                   std::chrono::milliseconds bound)
{
    const auto start = Clock::now();
    auto last = start;
    while (!pred() && Clock::now() - start < bound) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const auto now = Clock::now();
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - last);
        if (ms.count() > 0) {
            loop.Advance(static_cast<int>(ms.count()));
            last += ms;
        }
    }
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

// The line-rate change must really wait for its frame to leave at the old rate.
class RealSleepLoop : public ManualUiLoop {
public:
    void Sleep(int ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};

} // namespace

TEST(DriveAgainstBoardTest, ForwardSpeedReachesTheBoardAndMovesTheRobotAlongX)
{
    TempConfig config;
    boardsim::SimulatorOptions options;
    options.com = 1;
    boardsim::Simulator board(options);

    ManualUiLoop loop;
    TDifferentialDrive drive(loop);
    ASSERT_TRUE(drive.Port->Open()) << "COM1 is the simulator's terminal";
    drive.SetWheelDiameter(0.1);
    drive.WheelDistance = 0.34;
    drive.SetForwardSpeed(0.1);

    const auto seen = RunUntil(
        loop,
        [&] {
            const auto s = board.GetSnapshot();
            return s.motors[0].period == 1963 && s.motors[1].period == -1963;
        },
        std::chrono::seconds(5));
    const auto s1 = board.GetSnapshot();
    ASSERT_EQ(s1.motors[0].period, 1963);
    ASSERT_EQ(s1.motors[1].period, -1963);
    std::cout << "periods reached the board after " << seen.count() << " ms\n";
    // Generous: the write thread batches every 100 ms; a shared machine may be slow.
    EXPECT_LT(seen.count(), 2000);

    RunUntil(loop, [] { return false; }, std::chrono::milliseconds(2500));
    const auto s2 = board.GetSnapshot();
    for (int m = 0; m < 2; ++m) {
        std::cout << "motor " << m + 1 << ": " << s2.motors[m].framesPerSecond << " frames/s\n";
        EXPECT_GE(s2.motors[m].framesPerSecond, 40) << "one frame per 20 ms";
        EXPECT_LE(s2.motors[m].framesPerSecond, 60);
    }
    EXPECT_EQ(s2.errors, 0u) << "every byte started or belonged to a frame";
    EXPECT_TRUE(s2.running);
    EXPECT_GT(s2.pose.x, s1.pose.x + 0.1) << "0.1 m/s for 2.5 s";
    EXPECT_LT(std::abs(s2.pose.y), 0.01 * s2.pose.x) << "straight ahead";

    // The console's dead reckoning runs alongside the board's ground truth.
    EXPECT_GT(drive.PositionX, 0.2);
    EXPECT_EQ(drive.PositionY, 0);

    drive.SetHalted(true);
    RunUntil(loop, [&] { return !board.GetSnapshot().running; }, std::chrono::seconds(5));
    EXPECT_FALSE(board.GetSnapshot().running) << "the board hears the stop frame";
}

TEST(DriveAgainstBoardTest, ALineRateChangeReachesTheBoardAndTheDriveGoesOnAtTheNewRate)
{
    TempConfig config;
    boardsim::Simulator board(boardsim::SimulatorOptions{});
    RealSleepLoop loop;
    TDifferentialDrive drive(loop);
    ASSERT_TRUE(drive.Port->Open());
    drive.SetWheelDiameter(0.1);
    drive.WheelDistance = 0.34;

    drive.Motor1->Protocol->ChangeBaudRate(19200);
    EXPECT_TRUE(drive.Port->Open());
    EXPECT_EQ(drive.Port->Baud(), 19200);
    RunUntil(loop, [&] { return board.GetSnapshot().lineRate == 19200; }, std::chrono::seconds(5));
    EXPECT_EQ(board.GetSnapshot().lineRate, 19200);

    drive.SetForwardSpeed(-0.1);
    RunUntil(loop, [&] { return board.GetSnapshot().motors[0].period == -1963; }, std::chrono::seconds(5));
    const auto s = board.GetSnapshot();
    EXPECT_EQ(s.motors[0].period, -1963);
    EXPECT_EQ(s.motors[1].period, 1963);
    EXPECT_EQ(s.errors, 0u);

    // A rate the port does not support: the board is told, the port stays at its rate.
    drive.Motor1->Protocol->ChangeBaudRate(76800);
    EXPECT_TRUE(drive.Port->Open());
    EXPECT_EQ(drive.Port->Baud(), 19200);
}

// A crash may cut a frame the line had begun. The board then takes the cut
// frame's missing bytes from the emergency stop; whatever was cut, both
// motors must end up told period 0.
TEST(DriveAgainstBoardTest, TheEmergencyStopLeavesTheBoardStandingAfterAnyCutFrame)
{
    ManualUiLoop loop;
    const auto drive = std::make_unique<TDifferentialDrive>(loop);
    int line[2];
    ASSERT_EQ(::pipe(line), 0);
    platform::EmergencyStop::Publish(line[1]);
    ASSERT_TRUE(platform::EmergencyStop::Send());
    platform::EmergencyStop::Withdraw(line[1]);
    ::close(line[1]);
    std::vector<std::uint8_t> stop(64);
    const ssize_t n = ::read(line[0], stop.data(), stop.size());
    ::close(line[0]);
    ASSERT_GT(n, 0);
    stop.resize(static_cast<std::size_t>(n));

    // What the line may have begun: a period frame of either motor, driving,
    // cut after one or two bytes; a mode frame cut after its command.
    const std::vector<std::vector<std::uint8_t>> cuts = {
        {}, {0x01}, {0x01, 0x3A}, {0x06}, {0x06, 0xC6}, {0x02}, {0x0A}, {0x04, 0x80},
    };
    for (const auto& cut : cuts) {
        SCOPED_TRACE(testing::Message() << "cut after " << cut.size() << " bytes");
        boardsim::FrameDecoder decoder;
        std::vector<std::uint8_t> bytes = cut;
        bytes.insert(bytes.end(), stop.begin(), stop.end());
        std::array<int, 2> period{-1, -1};
        for (const boardsim::Frame& f : decoder.Feed(bytes))
            if (f.kind == boardsim::FrameKind::StepPeriod)
                period[static_cast<std::size_t>(f.motor)] = f.value;
        EXPECT_EQ(period[0], 0);
        EXPECT_EQ(period[1], 0);
    }
}
