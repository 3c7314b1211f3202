/*
 * Checks how a command line becomes the simulator's settings, or a refusal with a reason. Each
 * test hands Parse its words and gets either filled options or an empty result with the error text
 * set. Several settings depend on others on the same line: the window changes the defaults for
 * pacing and the watchdog, and the flaw preset fills in only what was not given. The tests
 * therefore try such options alone, together and in different orders.
 */
#include "tools/board-sim/ProgramOptions.h"

#include <gtest/gtest.h>

using boardsim::ParseProgramOptions;
using boardsim::ProgramOptions;

namespace {

std::optional<ProgramOptions> Parse(std::vector<std::string> arguments, std::string& error)
{
    // The parser expects the program's name first, as in argv. The vector is a copy, so the
    // caller's list stays as it was.
    arguments.insert(arguments.begin(), "board-sim");
    return ParseProgramOptions(arguments, error);
}

} // namespace

TEST(ProgramOptionsTest, DefaultsWithoutArguments)
{
    std::string error;
    const auto options = Parse({}, error);
    // Stops the test here on a refusal, since the lines below would read an empty optional.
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
    // A value may follow its option after an equals sign or as the next word; both forms are used.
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
    // A device leaves com at its default of 1, so com alone does not tell which of the two was
    // given.
    EXPECT_EQ(options->simulator.com, 1);
    EXPECT_FALSE(options->view);
    EXPECT_TRUE(options->help);
}

// Someone watching the window sees what a real line does: paced there
// unless told otherwise; elsewhere only when asked.
TEST(ProgramOptionsTest, TheLineIsPacedWithTheWindowUnlessToldOtherwise)
{
    // The last case gives both switches, and the later --pace wins over the earlier --no-pace.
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
    // A watchdog of 0 given by hand must stay 0 with the window. The parser therefore has to tell
    // "not given" from 0 before it fills in the 500 ms.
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

// No flaw unless asked for; the preset sets every kind, and a single option
// given with it changes only its own figure.
TEST(ProgramOptionsTest, TheRobotsFlawsComeFromThePresetAndTheOptions)
{
    std::string error;
    auto options = Parse({}, error);
    ASSERT_TRUE(options) << error;
    EXPECT_FALSE(options->simulator.flaws.Any());
    EXPECT_FALSE(options->simulator.console) << "the console's geometry from its settings file, read at the start";

    options = Parse({"--flaws", "classroom", "--slip", "0", "--wheel2-error", "-1"}, error);
    ASSERT_TRUE(options) << error;
    // This refers into options, so it shows the figures of this parse only until options is
    // assigned again below.
    const auto& flaws = options->simulator.flaws;
    // The preset's first wheel is 0.6 % over the nominal 0.1 m. The second follows the -1 % given
    // on the line instead: 0.1 x 0.99 = 0.099.
    EXPECT_DOUBLE_EQ(flaws.wheelDiameters[0], 0.1006);
    EXPECT_DOUBLE_EQ(flaws.wheelDiameters[1], 0.099);
    EXPECT_EQ(flaws.slipPercent, 0.0);
    EXPECT_EQ(flaws.startStopRate, 150);
    EXPECT_EQ(flaws.pullOutRate, 400);
    // The preset also widens the true track, here 3 % over the default 0.34 m.
    EXPECT_DOUBLE_EQ(options->simulator.geometry.wheelDistance, 0.3502);
    EXPECT_EQ(options->simulator.geometry.wheelDiameter, 0.1) << "the nominal wheel stays";

    options = Parse({"--wheel1-diameter", "0.102", "--seed", "9", "--start-stop-rate", "300",
                     "--console-wheel-diameter", "0.11", "--console-wheel-distance", "0.3"},
                    error);
    ASSERT_TRUE(options) << error;
    EXPECT_EQ(options->simulator.flaws.wheelDiameters[0], 0.102);
    // A wheel without a figure of its own stays 0, which the robot takes as the nominal diameter.
    // It also shows that nothing of the preset is left from the parse before.
    EXPECT_EQ(options->simulator.flaws.wheelDiameters[1], 0.0);
    EXPECT_EQ(options->simulator.flaws.seed, 9u);
    EXPECT_EQ(options->simulator.flaws.startStopRate, 300);
    ASSERT_TRUE(options->simulator.console);
    EXPECT_EQ(*options->simulator.console, (boardsim::ConsoleGeometry{0.11, 0.3}));
}

// A figure of the robot given on the command line is the robot's own,
// whether or not a preset is given too, and in either order.
TEST(ProgramOptionsTest, AGivenTrackOrWheelIsTheTrueOneWithThePresetToo)
{
    // In the second line the preset comes last and still must not overwrite the given track and
    // wheel, so it cannot simply be applied when it is met.
    const std::vector<std::vector<std::string>> lines = {
        {"--flaws", "classroom", "--wheel-distance", "0.36", "--wheel2-diameter", "0.098"},
        {"--wheel-distance", "0.36", "--wheel2-diameter", "0.098", "--flaws", "classroom"},
        {"--wheel-distance", "0.36", "--wheel2-diameter", "0.098"},
    };
    for (const auto& arguments : lines) {
        SCOPED_TRACE(testing::PrintToString(arguments));
        std::string error;
        const auto options = Parse(arguments, error);
        ASSERT_TRUE(options) << error;
        EXPECT_DOUBLE_EQ(options->simulator.geometry.wheelDistance, 0.36);
        EXPECT_DOUBLE_EQ(options->simulator.flaws.wheelDiameters[1], 0.098);
    }
    // What is not given stays the preset's, taken from the nominal wheel.
    std::string error;
    // The nominal wheel comes after the preset here, yet the preset's wheel must be 0.12 x 1.006 =
    // 0.12072 m. Its figures can be worked out only once the whole line has been read.
    const auto options = Parse({"--flaws", "classroom", "--wheel-diameter", "0.12", "--wheel-distance", "0.36"}, error);
    ASSERT_TRUE(options) << error;
    EXPECT_DOUBLE_EQ(options->simulator.flaws.wheelDiameters[0], 0.12 * 1.006);
    EXPECT_DOUBLE_EQ(options->simulator.geometry.wheelDistance, 0.36);
}

TEST(ProgramOptionsTest, UnusableCommandLinesAreRefusedWithAReason)
{
    struct Case {
        std::vector<std::string> arguments;
        // Text the reason must contain, so that a line refused for some other cause does not pass.
        const char* mentions;
    };
    // Ports end at 255, and a number must use up its whole word, hence "1x". The words inf and nan
    // read as numbers but are no usable lengths. An error of -100 % would leave a wheel of
    // diameter 0. Short options may be run together, and the first unknown letter is the one
    // named: -qx is refused for '-q'. A value that starts with a dash, such as -0.1, still belongs
    // to the option before it.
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
        {{"--flaws", "worn"}, "'worn'"},
        {{"--wheel1-error", "-100"}, "--wheel1-error"},
        {{"--wheel2-diameter", "0"}, "--wheel2-diameter"},
        {{"--wheel1-diameter", "0.1", "--wheel1-error", "1"}, "together"},
        {{"--slip", "-1"}, "--slip"},
        // Past its ceiling the model cannot scatter a metre by the figure
        // (and 1e300's stretch would overflow to no slip at all).
        {{"--slip", "57.8"}, "at most 57.7 %"},
        {{"--slip", "100"}, "at most 57.7 %"},
        {{"--slip", "1e300"}, "at most 57.7 %"},
        {{"--slip", "inf"}, "--slip"},
        {{"--slip", "nan"}, "--slip"},
        {{"--seed", "-1"}, "--seed"},
        {{"--start-stop-rate", "fast"}, "--start-stop-rate"},
        {{"--console-wheel-distance", "0"}, "--console-wheel-distance"},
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
        // Made anew for each case, so a message from an earlier one cannot satisfy the search.
        std::string error;
        EXPECT_FALSE(Parse(c.arguments, error));
        EXPECT_NE(error.find(c.mentions), std::string::npos) << error;
    }
}

TEST(ProgramOptionsTest, HelpNamesEveryOption)
{
    const std::string text = boardsim::Usage("board-sim");
    // This list is kept by hand, so a new option is checked only once it is added here. The
    // leading dashes count: --console-wheel-diameter has a single dash before "wheel" and so does
    // not stand in for --wheel-diameter.
    for (const char* option : {"--com", "--device", "--wheel-diameter", "--wheel-distance", "--json", "--interval",
                               "--quiet", "--watchdog", "--flaws", "--wheel1-diameter", "--wheel2-error",
                               "--slip", "--seed", "--start-stop-rate", "--pull-out-rate",
                               "--console-wheel-diameter", "--console-wheel-distance", "--help"})
        EXPECT_NE(text.find(option), std::string::npos) << option;
    EXPECT_NE(text.find("at most 57.7"), std::string::npos) << "the slip's ceiling";
}

// The ceiling itself is taken: it is the largest slip the model scatters a
// metre by (RobotTest checks that it does).
TEST(ProgramOptionsTest, SlipUpToItsCeilingIsTaken)
{
    std::string error;
    const auto options = Parse({"--slip", "57.7"}, error);
    ASSERT_TRUE(options) << error;
    EXPECT_EQ(options->simulator.flaws.slipPercent, 57.7);
    // The figure is also spelled out in the refusals and the help text above, so a changed ceiling
    // has to be changed there too.
    EXPECT_EQ(boardsim::kMaxSlipPercent, 57.7);
}
