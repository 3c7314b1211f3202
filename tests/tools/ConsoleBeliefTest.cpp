#include "tools/board-sim/Board.h"
#include "tools/board-sim/ConsoleBelief.h"

#include "motor/DifferentialDrive.h"
#include "platform/settings/Registry.h"
#include "platform/ui/ManualUiLoop.h"
#include "serial/ByteChannel.h"
#include "tests/support/FakeSerialDevice.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <functional>
#include <numbers>

using boardsim::Board;
using boardsim::ConsoleGeometry;
using boardsim::Geometry;

namespace {

// The console's frames go straight into the board, at the loop's time.
class IntoBoard : public serial::TByteChannel {
public:
    IntoBoard(Board& board, const platform::ManualUiLoop& loop) : board_(board), loop_(loop) {}
    int PutChar(std::uint8_t Value) override { return PutFrame(&Value, 1); }
    int PutFrame(const std::uint8_t* Frame, int Count) override
    {
        board_.Receive(std::span<const std::uint8_t>(Frame, static_cast<std::size_t>(Count)), loop_.Now() / 1000.0);
        return Count;
    }
    int PutRefreshFrame(const std::uint8_t* Frame, int Count) override { return PutFrame(Frame, Count); }
    bool Flush() override { return true; }
    void SetOpen(bool) override {}
    void SetBaud(int) override {}

private:
    Board& board_;
    const platform::ManualUiLoop& loop_;
};

platform::SerialDeviceFactory NoDevice()
{
    return [] {
        auto device = std::make_unique<FakeSerialDevice>();
        device->SetOpenResult(ENOENT);
        return device;
    };
}

struct Step {
    std::function<void(motor::TDifferentialDrive&)> command;
    int milliseconds;  // a whole number of odometry steps
};

} // namespace

// The board's picture of the console's belief is the console chassis's own
// dead reckoning from the frames it sent: with the console's geometry, the
// same step and the same code.
TEST(ConsoleBeliefTest, TheBeliefAfterADriveIsTheConsoleChassisOwnPose)
{
    struct Case {
        const char* name;
        std::vector<Step> steps;
        double tolerance;  // the chassis reckons with the speeds it was given, the board with the periods
    };
    const auto chassis = [](double forward, double angular) {
        return [=](motor::TDifferentialDrive& d) {
            d.SetForwardSpeed(forward);
            d.SetAngularSpeed(angular);
        };
    };
    const auto wheels = [](double first, double second) {
        return [=](motor::TDifferentialDrive& d) {
            d.Motor1->SetRevolutionsPerSecond(first);
            d.Motor2->SetRevolutionsPerSecond(second);
        };
    };
    const Case cases[] = {
        // Hand-set motor speeds: the chassis's speeds are the periods' own.
        {"motor sliders", {{wheels(0.5, 0.5), 4000}, {wheels(0.3, -0.2), 3000}, {wheels(-0.4, 0.6), 2500}}, 1e-9},
        // A square of sorts with the chassis sliders, halted for a while
        // (the belief goes on, as the console's does) and in half step.
        {"chassis sliders",
         {{chassis(0.1, 0.0), 5000},
          {chassis(0.0, 0.5), 3100},
          {[](motor::TDifferentialDrive& d) { d.SetHalted(true); }, 1000},
          {[](motor::TDifferentialDrive& d) { d.SetHalted(false); d.Motor1->SetHalfStep(true); d.Motor2->SetHalfStep(true); }, 2000},
          {chassis(0.2, -0.3), 4000}},
         2e-3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::ManualUiLoop loop;
        // The robot itself is another than the console thinks: the belief does not care.
        Board board(Geometry{0.102, 0.35, 200}, 0.0, {}, ConsoleGeometry{0.1, 0.34});
        IntoBoard channel(board, loop);
        motor::TDifferentialDrive drive(loop, NoDevice());
        drive.Motor1->AttachPort(&channel);
        drive.Motor2->AttachPort(&channel);
        drive.SetWheelDiameter(0.1);
        drive.WheelDistance = 0.34;
        for (const Step& step : c.steps) {
            step.command(drive);
            loop.Advance(step.milliseconds);
        }
        board.AdvanceTo(loop.Now() / 1000.0);
        const boardsim::Pose& belief = board.Belief().GetPose();
        EXPECT_NEAR(belief.x, drive.PositionX, c.tolerance);
        EXPECT_NEAR(belief.y, drive.PositionY, c.tolerance);
        EXPECT_NEAR(belief.heading, drive.Heading, c.tolerance);
        EXPECT_GT(std::hypot(drive.PositionX, drive.PositionY), 0.3) << "the drive went somewhere";
        EXPECT_GT(boardsim::GapBetween(board.State().pose, belief).distance, 0.01) << "and the robot elsewhere";
        drive.Motor1->AttachPort(nullptr);
        drive.Motor2->AttachPort(nullptr);
    }
}

// Every gap is the truth less the belief: the live one and the one since a
// mark have the same sign for the same error.
TEST(ConsoleBeliefTest, TheGapIsTheTruthLessTheBeliefLiveAndSinceTheMark)
{
    const auto gap = boardsim::GapBetween({1.0, 2.0, 0.1}, {1.3, 2.4, -0.2});
    EXPECT_NEAR(gap.distance, 0.5, 1e-12);
    EXPECT_NEAR(gap.heading, 0.3, 1e-12);
    // Headings a turn apart are no gap; across the half turn it is the short way round.
    EXPECT_NEAR(boardsim::GapBetween({0, 0, 6.0}, {0, 0, 6.0 - 2 * std::numbers::pi}).heading, 0.0, 1e-12);
    EXPECT_NEAR(boardsim::GapBetween({0, 0, 3.0}, {0, 0, -3.0}).heading, 6.0 - 2 * std::numbers::pi, 1e-12);

    // From a mark at which both stood at the origin facing +x, the robot
    // turned a quarter less than the console believes: both headings say so
    // with one sign.
    const boardsim::MarkedPoses mark{{0, 0, 0}, {0, 0, 0}, 2.0, 1.0, 0.5};
    const boardsim::MarkedPoses now{{1.0, 0.0, 1.4}, {1.0, 0.0, 1.5}, 7.0, 2.5, 2.0};
    const auto since = boardsim::SinceMark(mark, now);
    EXPECT_NEAR(since.heading, boardsim::GapBetween(now.truth, now.belief).heading, 1e-12);
    EXPECT_NEAR(since.heading, -0.1, 1e-12);
    EXPECT_NEAR(since.turned, 1.5, 1e-12);
    EXPECT_NEAR(since.rolled, 1.5, 1e-12);
    EXPECT_NEAR(since.seconds, 5.0, 1e-12);

    // Each measured from its own pose at the mark, along and across its
    // heading: a robot that truly stood turned a quarter left at the mark
    // and went 0.1 m further to its left than the belief.
    const boardsim::MarkedPoses turned{{1.5, 0.06, std::numbers::pi / 2}, {1.5, -0.4, std::numbers::pi / 2}, 0, 0, 0};
    const boardsim::MarkedPoses later{{1.5, 0.46, std::numbers::pi / 2}, {1.5, -0.1, std::numbers::pi / 2 + 0.1}, 0, 0, 0};
    const auto side = boardsim::SinceMark(turned, later);
    EXPECT_NEAR(side.along, 0.1, 1e-9);
    EXPECT_NEAR(side.across, 0.0, 1e-9);
    EXPECT_NEAR(side.heading, -0.1, 1e-9);
}

TEST(ConsoleBeliefTest, TheGeometryComesFromTheConsolesSettingsFile)
{
    TempDir folder;
    const std::string file = (folder.Path() / "Kelmaris.reg").string();
    EXPECT_EQ(boardsim::ReadConsoleGeometry(file), (ConsoleGeometry{0.1, 0.34})) << "no file: the console's defaults";
    {
        platform::TRegistry registry(file);
        ASSERT_TRUE(registry.OpenKey("\\Software\\Vandermolt\\Kelmaris", true));
        registry.WriteFloat("WheelsDiameter", 0.0995);
        registry.WriteFloat("WheelsDistance", 0.352);
        registry.CloseKey();
    }
    EXPECT_EQ(boardsim::ReadConsoleGeometry(file), (ConsoleGeometry{0.0995, 0.352}));
    {
        platform::TRegistry registry(file);
        ASSERT_TRUE(registry.OpenKey("\\Software\\Vandermolt\\Kelmaris", true));
        registry.WriteInteger("WheelsDistance", 3);
        registry.CloseKey();
    }
    EXPECT_EQ(boardsim::ReadConsoleGeometry(file), (ConsoleGeometry{0.0995, 0.34})) << "a value of the wrong kind";
}
