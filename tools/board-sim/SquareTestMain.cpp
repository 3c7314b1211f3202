// square-test: the exercise's square test (UMBmark) driven on a simulated
// board, several runs each way, with the mean and spread of each direction's
// gap and the track correction they give. The robot's options are
// board-sim's; the same seeds give the same numbers.

#include "platform/Version.h"
#include "tools/board-sim/ProgramOptions.h"
#include "tools/board-sim/SquareTest.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Multiplying by this turns radians into degrees, dividing turns them back; main does both, as the
// gaps come in radians, are averaged in degrees and enter the formulas in radians again.
constexpr double kDegrees = 180.0 / std::numbers::pi;

const char* const kUsage =
    "Usage: square-test [--runs N] [--first-seed S] [--side M] [BOARD-SIM OPTION]...\n"
    "Drives the square test (UMBmark) on a simulated board as a student drives it with\n"
    "the console's sliders at 60 (0.192 m/s, 0.192 rad/s): N squares clockwise and N\n"
    "counter-clockwise (default 5), seeds S to S+N-1 (default from 1), sides of M metres\n"
    "(default 1). A seed gives the slip and the moments the sliders are moved within the\n"
    "console's 100 ms step. Prints each run's gap (truth less belief: heading, along and\n"
    "across the start's heading), each direction's mean and spread (sample standard\n"
    "deviation), and the corrected track.\n"
    "The robot's flaws and the console's geometry are given as to board-sim (--flaws,\n"
    "--slip, --wheel-distance, --console-wheel-distance, ...); the console reckons with\n"
    "0.1 m and 0.34 m unless told otherwise (its settings file is not read). Board-sim's\n"
    "options for a running board (--seed, --com, --view, --json, ...) are refused.\n"
    "  --runs N        squares each way, 1 to 1000\n"
    "  --first-seed S  the first run's seed\n"
    "  --side M        a side in metres, 0.1 to 100\n"
    "  --help          show this help\n"
    "  --version       show the version\n";

// A side shorter than this is a few of the console's 100 ms steps at the
// sliders' speed (1.9 cm a step): where within its steps a hand moves the
// slider would make the gap, not the robot; and under a centimetre a side
// rounds to no step at all.
constexpr double kMinSide = 0.1;
constexpr double kMaxSide = 100.0;

// Board-sim's options that concern a board serving a console (its line,
// its window, its output, its records): a square driven here has none.
constexpr std::string_view kRunningBoardOptions[] = {
    "com", "device", "json", "interval", "quiet", "view", "pace", "no-pace", "watchdog",
    "console-odometry", "record", "umbmark",
};

// Both values are in the unit of the numbers given to Of; main hands it degrees for headings and
// centimetres for the rest.
struct Stats {
    double mean = 0.0;
    double spread = 0.0;
};

// Mean and sample standard deviation in two passes, the second needing the finished mean. For 1, 2
// and 3 the mean is 2, the squares add up to 2, and the spread is sqrt(2 / 2) = 1. An empty list
// gives 0 and 0, since neither loop divides.
Stats Of(const std::vector<double>& values)
{
    Stats stats;
    for (double v : values)
        stats.mean += v / static_cast<double>(values.size());
    for (double v : values)
        stats.spread += (v - stats.mean) * (v - stats.mean);
    // Dividing by one less than the count would be 0 / 0 for a single run, so one run has a spread
    // of 0.
    stats.spread = values.size() > 1 ? std::sqrt(stats.spread / static_cast<double>(values.size() - 1)) : 0.0;
    return stats;
}

// Takes the text only when from_chars consumes all of it: "5x" stops at the x and gives nothing,
// and so do a leading blank or plus sign. The result does not depend on the locale. For a double,
// "inf" and "nan" do parse; the caller's range check turns them away.
template <typename Number>
std::optional<Number> Parse(std::string_view text)
{
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

} // namespace

// Takes its own three options out of the command line, lets board-sim's parser read the rest,
// drives every seed both ways and prints the table and corrections. Returns 0 after a run, help or
// version, and 2 for arguments it refuses.
int main(int argc, char** argv)
{
    int runs = 5;
    std::uint32_t firstSeed = 1;
    double side = 1.0;
    // Starts with a program name in the place of argv[0]; the arguments that are not this
    // program's follow in their given order.
    std::vector<std::string> boardArguments{"square-test"};
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument(argv[i]);
        // Matched in full only: an abbreviation, or a form such as --runs=5, is passed on to
        // board-sim's parser like any other argument.
        const bool own = argument == "--runs" || argument == "--first-seed" || argument == "--side";
        if (argument == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (!own) {
            boardArguments.emplace_back(argument);
            continue;
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "square-test: %s needs a value\n", argv[i]);
            return 2;
        }
        // From here argv[i] is the value and argv[i - 1] the option, which the messages below rely
        // on. It also means that --help straight after --runs is read as a bad value, not as a
        // call for help.
        const std::string_view value(argv[++i]);
        // The value is read as all three types before the option decides which one counts: "2.5"
        // is no int but a good double, so it suits --side and not --runs. When an option is
        // repeated, the last value stands.
        const auto n = Parse<int>(value);
        const auto seed = Parse<std::uint32_t>(value);
        const auto metres = Parse<double>(value);
        if (argument == "--runs" && n && *n >= 1 && *n <= 1000)
            runs = *n;
        else if (argument == "--first-seed" && seed)
            firstSeed = *seed;
        else if (argument == "--side" && metres && *metres >= kMinSide && *metres <= kMaxSide)
            side = *metres;
        else if (argument == "--side" && metres && *metres > 0.0 && *metres < kMinSide) {
            // Only sides above 0 and below the minimum get this explanation, 0.05 for instance.
            // Zero, negative, too long and unreadable ones take the general message below.
            std::fprintf(stderr,
                         "square-test: --side cannot be '%s': a side under %g m is a few of the console's\n"
                         "100 ms steps, and where a hand moves the slider within them would make the gap\n",
                         argv[i], kMinSide);
            return 2;
        } else {
            std::fprintf(stderr, "square-test: %s cannot be '%s'\n", argv[i - 1], argv[i]);
            return 2;
        }
    }
    std::string error;
    // The console's geometry as given, or its defaults: a user's settings
    // file must not change numbers that are to repeat.
    const auto options = boardsim::ParseProgramOptions(boardArguments, error, boardsim::ConsoleSettings::Ignored);
    if (!options) {
        std::fprintf(stderr, "square-test: %s\nTry 'square-test --help'.\n", error.c_str());
        return 2;
    }
    // Looks at whether the option was given, not at its value, so a seed that equals the default
    // is refused as well.
    if (options->given.contains("seed")) {
        std::fprintf(stderr, "square-test: --seed is not taken here: --first-seed sets the seeds, each run its own\n");
        return 2;
    }
    // Comes before the version check below, so --version together with --json is refused with 2
    // instead of printing the version.
    for (const std::string_view name : kRunningBoardOptions) {
        if (options->given.contains(std::string(name))) {
            std::fprintf(stderr,
                         "square-test: --%s is board-sim's for a running board; square-test serves no line,\n"
                         "opens no window and writes no record\n",
                         std::string(name).c_str());
            return 2;
        }
    }
    // Also when abbreviated (board-sim's parser takes --vers): asked for its
    // help or version, the program drives nothing.
    if (options->help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (options->version) {
        std::printf("square-test %s\n", platform::ProgramVersion());
        return 0;
    }

    // Only the geometry, the flaws and the console's geometry are carried over from board-sim's
    // options. The robot's geometry is the true one and the console's the believed one; a
    // difference between the two tracks shows up as a heading gap.
    boardsim::SquareTestSetup setup;
    setup.robot = options->simulator.geometry;
    setup.flaws = options->simulator.flaws;
    setup.console = options->simulator.console.value_or(boardsim::ConsoleGeometry{});
    setup.side = side;

    std::printf("the console reckons with wheels %.4g m and a track of %.4g m; the true track %.4g m\n",
                setup.console.wheelDiameter, setup.console.wheelDistance, setup.robot.wheelDistance);
    std::printf("gaps: truth less belief; heading in degrees, along and across in cm\n\n");
    std::printf("%-6s %-6s | %-28s | %-28s\n", "run", "seed", "clockwise", "counter-clockwise");
    std::printf("%-6s %-6s | %8s %9s %9s | %8s %9s %9s\n", "", "", "heading", "along", "across", "heading", "along",
                "across");
    // Index 0 is clockwise and 1 counter-clockwise, here and in stats; the values are stored in
    // the units printed.
    std::vector<double> headings[2];
    std::vector<double> alongs[2];
    std::vector<double> acrosses[2];
    for (int run = 0; run < runs; ++run) {
        // Unsigned, so a first seed near the top wraps round: after 4294967295 comes 0.
        const std::uint32_t seed = firstSeed + static_cast<std::uint32_t>(run);
        std::printf("%-6d %-6u |", run + 1, seed);
        // Both ways are driven with the same seed, so a row of the table is a pair of squares that
        // differ in direction.
        for (int way = 0; way < 2; ++way) {
            const boardsim::SquareGap gap = boardsim::DriveSquare(setup, way == 0, seed);
            headings[way].push_back(gap.heading * kDegrees);
            alongs[way].push_back(gap.along * 100.0);
            acrosses[way].push_back(gap.across * 100.0);
            // Widths 8, 9 and 9 with two blanks between make the 28 columns of the headings above.
            std::printf(" %8.2f %9.2f %9.2f |", gap.heading * kDegrees, gap.along * 100.0, gap.across * 100.0);
        }
        std::printf("\n");
    }
    // Indexed by direction, then by heading, along and across. There is at least one run, so no
    // list is empty.
    Stats stats[2][3];
    for (int way = 0; way < 2; ++way) {
        stats[way][0] = Of(headings[way]);
        stats[way][1] = Of(alongs[way]);
        stats[way][2] = Of(acrosses[way]);
    }
    // 13 columns are the run and seed columns, 6 each, and the blank between them, which keeps the
    // means under their values.
    std::printf("%-13s |", "mean");
    for (int way = 0; way < 2; ++way)
        std::printf(" %8.2f %9.2f %9.2f |", stats[way][0].mean, stats[way][1].mean, stats[way][2].mean);
    std::printf("\n%-13s |", "spread");
    for (int way = 0; way < 2; ++way)
        std::printf(" %8.2f %9.2f %9.2f |", stats[way][0].spread, stats[way][1].spread, stats[way][2].spread);

    // UMBmark's E_b and E_d from the mean headings (radians).
    const double cw = stats[0][0].mean / kDegrees;
    const double ccw = stats[1][0].mean / kDegrees;
    const double b = setup.console.wheelDistance;
    // The text shows the means in degrees while the sum uses radians. With a track of 0.34 m,
    // clockwise -2 and counter-clockwise +2 degrees, the difference of 4 degrees over 4 pi is
    // 1/180, which gives 0.3419 m. Equal gaps both ways cancel and leave the track as it is.
    std::printf("\n\ntrack correction: %.4g m x (1 + (%.2f deg - (%.2f deg)) / 4 pi) = %.4f m\n", b,
                stats[1][0].mean, stats[0][0].mean, b * (1.0 + (ccw - cw) / (4.0 * std::numbers::pi)));
    // The counterpart of the track correction: here opposite gaps cancel and equal ones remain. A
    // mean of +1 degree both ways, a track of 0.34 m and sides of 1 m give 0.01745 x 0.34 / 4,
    // about 0.148 %. The side is at least kMinSide, so the division holds.
    std::printf("the wheels differ by (cw + ccw) / 2 x b / 4 L = %.3f %% of their diameter\n"
                "(below 0 motor 1's wheel is the larger, above 0 motor 2's)\n",
                (cw + ccw) / 2.0 * b / (4.0 * side) * 100.0);
    return 0;
}
