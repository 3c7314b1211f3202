#include "platform/settings/Registry.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

struct Ended {
    int status = -1;
    std::string out;
    std::string err;
};

// square-test run to its end, with XDG_CONFIG_HOME at configHome.
Ended SquareTest(const std::vector<std::string>& arguments, const std::filesystem::path& configHome)
{
    ChildProcess child(SQUARE_TEST_PROGRAM,
                       ChildSetup{arguments, {"XDG_CONFIG_HOME=" + configHome.string()}, {}, true});
    Ended run;
    // A generous bound: the machine is shared.
    run.status = child.Wait(60s).value_or(-1);
    run.out = child.Output();
    run.err = child.Errors();
    return run;
}

} // namespace

// The numbers are to repeat on every machine: a console's settings file
// left in the user's folder changes none of them, whichever of the
// console's figures are given.
TEST(SquareTestProgramTest, TheConsolesSettingsFileChangesNothing)
{
    TempDir empty;
    TempDir planted;
    std::filesystem::create_directories(planted.Path() / "Vandermolt");
    {
        platform::TRegistry registry((planted.Path() / "Vandermolt" / "Kelmaris.reg").string());
        ASSERT_TRUE(registry.OpenKey("\\Software\\Vandermolt\\Kelmaris", true));
        registry.WriteFloat("WheelsDiameter", 0.09);
        registry.WriteFloat("WheelsDistance", 0.5);
        registry.CloseKey();
    }
    const std::vector<std::vector<std::string>> lines = {
        {"--runs", "2", "--flaws", "classroom"},
        {"--runs", "2", "--flaws", "classroom", "--console-wheel-distance", "0.348"},
        {"--runs", "2", "--flaws", "classroom", "--console-wheel-diameter", "0.1"},
    };
    for (const auto& arguments : lines) {
        SCOPED_TRACE(testing::PrintToString(arguments));
        const Ended clean = SquareTest(arguments, empty.Path());
        const Ended withFile = SquareTest(arguments, planted.Path());
        ASSERT_EQ(clean.status, 0) << clean.err;
        ASSERT_EQ(withFile.status, 0) << withFile.err;
        EXPECT_NE(clean.out.find("the console reckons with wheels 0.1 m"), std::string::npos) << clean.out;
        EXPECT_EQ(withFile.out, clean.out);
    }
}

// The same command line, the same table, to the last digit; and the
// wheels' difference says which wheel its sign points to.
TEST(SquareTestProgramTest, TheSameSeedsPrintTheSameNumbers)
{
    TempDir home;
    const std::vector<std::string> arguments = {"--runs", "3", "--first-seed", "7", "--wheel1-error", "1"};
    const Ended first = SquareTest(arguments, home.Path());
    const Ended again = SquareTest(arguments, home.Path());
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.out, again.out);
    EXPECT_NE(first.out.find("\n3      9      |"), std::string::npos) << "the third run takes seed 9\n" << first.out;
    // Motor 1's wheel the larger by 1 %: a negative figure, and the output says what that means.
    EXPECT_NE(first.out.find("= -0.9"), std::string::npos) << first.out;
    EXPECT_NE(first.out.find("below 0 motor 1's wheel is the larger"), std::string::npos) << first.out;
}

// What the square test cannot honour is refused with the reason, before
// anything is driven: board-sim's options for a running board, a seed of
// its own, a side too short for the console's steps, a slip past the
// model's ceiling.
TEST(SquareTestProgramTest, WhatItCannotHonourIsRefusedWithTheReason)
{
    struct Case {
        std::vector<std::string> arguments;
        const char* mentions;
    };
    const Case cases[] = {
        {{"--seed", "3"}, "--first-seed sets the seeds"},
        {{"--see", "3"}, "--first-seed sets the seeds"},
        {{"--view"}, "--view is board-sim's"},
        {{"--vi"}, "--view is board-sim's"},
        {{"--json"}, "--json is board-sim's"},
        {{"--com", "2"}, "--com is board-sim's"},
        {{"--device", "/dev/null"}, "--device is board-sim's"},
        {{"--watchdog", "0"}, "--watchdog is board-sim's"},
        {{"--interval", "50"}, "--interval is board-sim's"},
        {{"--quiet"}, "--quiet is board-sim's"},
        {{"--no-pace"}, "--no-pace is board-sim's"},
        {{"--record", "runs.csv"}, "--record is board-sim's"},
        {{"--umbmark", "runs.csv"}, "--umbmark is board-sim's"},
        {{"--console-odometry", "odometry.csv"}, "--console-odometry is board-sim's"},
        {{"--side", "0.005"}, "under 0.1 m"},
        {{"--side", "0.09"}, "under 0.1 m"},
        {{"--side", "0"}, "--side"},
        {{"--side", "101"}, "--side"},
        {{"--slip", "100"}, "at most 57.7 %"},
        {{"--slip", "1e300"}, "at most 57.7 %"},
    };
    TempDir home;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        const Ended run = SquareTest(c.arguments, home.Path());
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "") << "nothing driven";
        EXPECT_NE(run.err.find(c.mentions), std::string::npos) << run.err;
    }
    // The shortest side and the ceiling themselves are driven.
    const Ended edge = SquareTest({"--runs", "1", "--side", "0.1", "--slip", "57.7"}, home.Path());
    EXPECT_EQ(edge.status, 0) << edge.err;
}
