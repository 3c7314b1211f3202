#include "tools/board-sim/PublishedOdometry.h"

#include "motor/OdometryRecord.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>

using boardsim::PublishedOdometry;
using motor::OdometryEvent;
using motor::OdometryRecord;

namespace {

constexpr double kPi = std::numbers::pi;

std::string Row(long long tick, OdometryEvent event, double x, double y, double heading)
{
    return motor::FormatOdometryRecord({tick, tick * 0.1, event, x, y, heading, 0.19, 0.2});
}

void Append(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::app | std::ios::binary) << text;
}

} // namespace

// The console's rows as it writes them: the belief is the last whole row,
// exactly; a row cut short waits for its end; the turning adds up past the
// whole turn where the heading comes back.
TEST(PublishedOdometryTest, TheBeliefIsTheLastWholeRowAndItsTurningAddsUp)
{
    TempDir dir;
    const std::string path = dir / "odometry.csv";
    PublishedOdometry odometry(path);
    EXPECT_FALSE(odometry.Poll()) << "no file yet: nothing, and no error";
    EXPECT_FALSE(odometry.Last());

    Append(path, motor::OdometryLogHeader() + Row(0, OdometryEvent::Start, 0, 0, 0));
    EXPECT_TRUE(odometry.Poll());
    ASSERT_TRUE(odometry.Last());
    EXPECT_EQ(odometry.Last()->Event, OdometryEvent::Start);

    // A square's corners, the heading kept within a turn as the console keeps it.
    const double headings[] = {kPi / 2, kPi, 3 * kPi / 2, std::fmod(2 * kPi, 2 * kPi)};
    std::string rows;
    for (int i = 0; i < 4; ++i)
        rows += Row(i + 1, OdometryEvent::Step, 0.1234567891 * (i + 1), -0.5, headings[i]);
    const std::string last = Row(5, OdometryEvent::Step, 1.25, -0.75, 0.3);
    Append(path, rows + last.substr(0, 9));
    EXPECT_TRUE(odometry.Poll());
    EXPECT_EQ(odometry.Last()->Tick, 4);
    EXPECT_NEAR(odometry.Last()->X, 0.4938271564, 1e-12);
    EXPECT_NEAR(odometry.Turned(), 2 * kPi, 1e-9);

    Append(path, last.substr(9));
    EXPECT_TRUE(odometry.Poll());
    EXPECT_EQ(odometry.Last()->Tick, 5);
    EXPECT_EQ(odometry.Last()->X, 1.25);
    EXPECT_NEAR(odometry.Last()->Heading, 0.3, 1e-9) << "ten significant digits of its degrees";

    // The console's Reset: the pose is 0 at once, and its jump is no turn.
    Append(path, Row(5, OdometryEvent::Reset, 0, 0, 0));
    EXPECT_TRUE(odometry.Poll());
    EXPECT_EQ(odometry.Last()->Event, OdometryEvent::Reset);
    EXPECT_EQ(odometry.Last()->X, 0.0);
    EXPECT_NEAR(odometry.Turned(), 2 * kPi + 0.3, 1e-9);
    EXPECT_FALSE(odometry.Poll()) << "nothing new";
}

// A console started again makes its log anew under the same name: the board
// reads the new drive from its start, whether the old file was replaced or
// emptied in place, and a line that is no row changes nothing.
TEST(PublishedOdometryTest, ALogMadeAnewIsReadFromItsStart)
{
    TempDir dir;
    const std::string path = dir / "odometry.csv";
    Append(path, motor::OdometryLogHeader() + Row(0, OdometryEvent::Start, 0, 0, 0));
    for (int i = 1; i <= 50; ++i)
        Append(path, Row(i, OdometryEvent::Step, 0.02 * i, 0, 0.01 * i));
    PublishedOdometry odometry(path);
    ASSERT_TRUE(odometry.Poll());
    EXPECT_EQ(odometry.Last()->Tick, 50);

    std::filesystem::remove(path);
    EXPECT_FALSE(odometry.Poll()) << "gone for a moment: the last belief stays";
    EXPECT_EQ(odometry.Last()->Tick, 50);
    // Longer than the old one by now: only the new file tells it apart.
    std::string fresh = motor::OdometryLogHeader() + Row(0, OdometryEvent::Start, 0, 0, 0);
    for (int i = 1; i <= 60; ++i)
        fresh += Row(i, OdometryEvent::Step, -0.01 * i, 0.5, 0);
    Append(path, fresh + "not,a,row\n");
    EXPECT_TRUE(odometry.Poll());
    EXPECT_EQ(odometry.Last()->Tick, 60);
    EXPECT_NEAR(odometry.Last()->X, -0.6, 1e-12);
    EXPECT_NEAR(odometry.Turned(), 0.0, 1e-12);

    std::filesystem::resize_file(path, 0);
    odometry.Poll();
    EXPECT_FALSE(odometry.Last()) << "emptied in place: nothing believed until its first row";
    Append(path, motor::OdometryLogHeader() + Row(0, OdometryEvent::Start, 0, 0, 0) + Row(1, OdometryEvent::Step, 0.01, 0, 0));
    EXPECT_TRUE(odometry.Poll());
    EXPECT_EQ(odometry.Last()->Tick, 1);
}
