#include "tools/board-sim/ProgramOptions.h"

#include <gtest/gtest.h>

using boardsim::ParseProgramOptions;
using boardsim::ProgramOptions;

namespace {

std::optional<ProgramOptions> Parse(std::vector<std::string> arguments, std::string& error)
{
    arguments.insert(arguments.begin(), "board-sim");
    return ParseProgramOptions(arguments, error);
}

} // namespace

TEST(ProgramOptionsTest, DefaultsWithoutArguments)
{
    std::string error;
    const auto options = Parse({}, error);
    ASSERT_TRUE(options) << error;
    EXPECT_EQ(options->simulator.com, 1);
    EXPECT_EQ(options->simulator.device, "");
    EXPECT_EQ(options->simulator.geometry.wheelDiameter, 0.1);
    EXPECT_EQ(options->simulator.geometry.wheelDistance, 0.34);
    EXPECT_EQ(options->simulator.geometry.stepsPerRevolution, 200);
    EXPECT_FALSE(options->json);
    EXPECT_FALSE(options->quiet);
    EXPECT_FALSE(options->help);
    EXPECT_FALSE(options->view);
    EXPECT_EQ(options->intervalMs, 250);
}

TEST(ProgramOptionsTest, EveryOptionIsTaken)
{
    std::string error;
    auto options = Parse({"--com", "4", "--wheel-diameter=0.12", "--wheel-distance", "0.3", "--json",
                          "--interval", "50", "--quiet", "--view"},
                         error);
    ASSERT_TRUE(options) << error;
    EXPECT_EQ(options->simulator.com, 4);
    EXPECT_EQ(options->simulator.geometry.wheelDiameter, 0.12);
    EXPECT_EQ(options->simulator.geometry.wheelDistance, 0.3);
    EXPECT_TRUE(options->json);
    EXPECT_EQ(options->intervalMs, 50);
    EXPECT_TRUE(options->quiet);
    EXPECT_TRUE(options->view);

    // A second parse starts afresh.
    options = Parse({"--device", "/dev/ttyUSB0", "--help"}, error);
    ASSERT_TRUE(options) << error;
    EXPECT_EQ(options->simulator.device, "/dev/ttyUSB0");
    EXPECT_EQ(options->simulator.com, 1);
    EXPECT_FALSE(options->view);
    EXPECT_TRUE(options->help);
}

// Someone watching the window sees what a real line does: paced there
// unless told otherwise; elsewhere only when asked.
TEST(ProgramOptionsTest, TheLineIsPacedWithTheWindowUnlessToldOtherwise)
{
    const std::pair<std::vector<std::string>, bool> cases[] = {
        {{}, false},           {{"--view"}, true},    {{"--view", "--no-pace"}, false},
        {{"--pace"}, true},    {{"--no-pace", "--pace"}, true},
    };
    for (const auto& [arguments, paced] : cases) {
        std::string error;
        const auto options = Parse(arguments, error);
        ASSERT_TRUE(options) << error;
        EXPECT_EQ(options->simulator.pace, paced) << testing::PrintToString(arguments);
    }
}

// On with the window, so a person trying the console sees a board that
// stops when its console goes; off for the tools that read the wire.
TEST(ProgramOptionsTest, TheWatchdogWatchesWithTheWindowUnlessToldOtherwise)
{
    const std::pair<std::vector<std::string>, int> cases[] = {
        {{}, 0},
        {{"--view"}, 500},
        {{"--view", "--watchdog", "0"}, 0},
        {{"--watchdog", "250"}, 250},
    };
    for (const auto& [arguments, milliseconds] : cases) {
        std::string error;
        const auto options = Parse(arguments, error);
        ASSERT_TRUE(options) << error;
        EXPECT_EQ(options->simulator.watchdogMs, milliseconds) << testing::PrintToString(arguments);
    }
}

TEST(ProgramOptionsTest, UnusableCommandLinesAreRefusedWithAReason)
{
    struct Case {
        std::vector<std::string> arguments;
        const char* mentions;
    };
    const Case cases[] = {
        {{"--com", "0"}, "--com"},
        {{"--com", "256"}, "--com"},
        {{"--com", "1x"}, "1x"},
        {{"--com"}, "--com"},
        {{"--wheel-diameter", "0"}, "--wheel-diameter"},
        {{"--wheel-diameter", "-0.1"}, "--wheel-diameter"},
        {{"--wheel-distance", "inf"}, "--wheel-distance"},
        {{"--wheel-distance", "nan"}, "--wheel-distance"},
        {{"--wheel-distance", ""}, "--wheel-distance"},
        {{"--interval", "0"}, "--interval"},
        {{"--interval", "fast"}, "--interval"},
        {{"--watchdog", "-1"}, "--watchdog"},
        {{"--watchdog", "soon"}, "--watchdog"},
        {{"--device", ""}, "--device"},
        {{"--com", "2", "--device", "/dev/ttyUSB0"}, "together"},
        {{"--colour"}, "--colour"},
        {{"-x"}, "-x"},
        {{"-qx"}, "'-q'"},
        {{"--com", "2", "-vh"}, "'-v'"},
        {{"--json=yes"}, "'--json' takes no value"},
        {{"COM1"}, "COM1"},
    };
    for (const Case& c : cases) {
        std::string joined;
        for (const auto& argument : c.arguments)
            joined += argument + " ";
        SCOPED_TRACE(joined);
        std::string error;
        EXPECT_FALSE(Parse(c.arguments, error));
        EXPECT_NE(error.find(c.mentions), std::string::npos) << error;
    }
}

TEST(ProgramOptionsTest, HelpNamesEveryOption)
{
    const std::string text = boardsim::Usage("board-sim");
    for (const char* option : {"--com", "--device", "--wheel-diameter", "--wheel-distance", "--json", "--interval",
                               "--quiet", "--watchdog", "--help"})
        EXPECT_NE(text.find(option), std::string::npos) << option;
}
