/*
 * Turns the simulator's command line into a ProgramOptions value and writes the help text that
 * describes it. Parsing goes in two passes: a getopt_long() loop checks each option by itself and
 * sets aside the figures that depend on others, then the code after the loop combines them. That
 * second pass applies the flaw preset first and the single figures over it, so the order in which
 * a user writes the options does not change the robot. The first error ends parsing with a message
 * for the user and no options. getopt's state is global, so two parses must not run at the same
 * time.
 */
#include "tools/board-sim/ProgramOptions.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <cmath>
#include <cstdio>

#include <getopt.h>

namespace boardsim {

namespace {

// Accepts the text only when the number takes up all of it: "12x" stops before the x and "1.5"
// read as an int stops at the point, so both give nothing. So do an empty text, a leading blank or
// plus sign, and a value too large for the type. As a double, "inf" and "nan" do parse, which is
// why the callers test isfinite() as well.
template <typename Number>
std::optional<Number> ParseNumber(const char* text)
{
    const std::string_view view(text);
    Number value{};
    const auto [end, error] = std::from_chars(view.data(), view.data() + view.size(), value);
    if (view.empty() || error != std::errc() || end != view.data() + view.size())
        return std::nullopt;
    return value;
}

// What getopt_long() refused, named as the user wrote it. In a group of
// short options ("-qx") the argument looked at is still the one before, so
// the letter comes from optopt; a long option given a value it does not take
// has its code there.
std::string UnknownOption(const std::string& argument, const option* options)
{
    // The long options' codes start at 1000, so a value below 256 can only be a short option's
    // letter.
    if (optopt > 0 && optopt < 256)
        return "unknown option '-" + std::string(1, static_cast<char>(optopt)) + "'";
    // An unknown long option leaves optopt at 0, which skips the search and falls through to the
    // last message. "--json=1" leaves the code of --json, so the table gives back its name. The
    // table's empty last entry ends the loop.
    for (const option* o = options; optopt != 0 && o->name; ++o)
        if (o->val == optopt)
            return "option '--" + std::string(o->name) + "' takes no value";
    return "unknown option '" + argument + "'";
}

// A figure as a person writes it: no trailing zeros.
std::string FormatNumber(double value)
{
    // %g writes at most six significant digits, a sign, a point and an exponent, so 32 characters
    // are ample; 0.20 comes out as "0.2".
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

} // namespace

// The slip limit is put in from kMaxSlipPercent, the constant the parser checks against. The other
// defaults and ranges are plain text here, so a change to one of them in the code has to be made
// in this text too.
std::string Usage(const std::string& program)
{
    return "Usage: " + program + " [OPTION]...\n"
           "Simulates the robot's controller board on a serial line: decodes the frames a\n"
           "console sends and moves the chassis as the two stepper motors would.\n"
           "\n"
           "  --com N               publish a pseudo-terminal as COM N (default 1), that is as\n"
           "                        the link $XDG_CONFIG_HOME/Vandermolt/ports/COMN\n"
           "  --device PATH         listen on an existing device instead (e.g. a USB adapter);\n"
           "                        a regular file is read once, as a recording of frames\n"
           "  --wheel-diameter M    the wheels' nominal diameter in metres (default 0.1); the\n"
           "                        wheel errors below are in % of it\n"
           "  --wheel-distance M    the robot's true distance between the wheels in metres\n"
           "                        (default 0.34), with --flaws too\n"
           "\n"
           "The robot's flaws (all off by default):\n"
           "  --flaws classroom     modest flaws of every kind (unequal wheels, a track 3 %\n"
           "                        wider than 0.34 m, a little slip, lost steps); a figure\n"
           "                        given by an option, --wheel-distance too, is the\n"
           "                        robot's own instead of the preset's\n"
           "  --wheel1-diameter M, --wheel2-diameter M\n"
           "                        each wheel's true diameter in metres (motor 1's, motor 2's)\n"
           "  --wheel1-error PCT, --wheel2-error PCT\n"
           "                        the same as an error in % of --wheel-diameter\n"
           "  --slip PCT            slip noise: standard deviation of each wheel's ground\n"
           "                        travel after 1 m, in % (e.g. 0.2); no bias at any size;\n"
           "                        at most " + FormatNumber(kMaxSlipPercent) +
           " (a draw spans no grip to twice the travel)\n"
           "  --seed N              seed of the slip noise (default 1): the same drive slips\n"
           "                        alike, whatever its timing\n"
           "  --start-stop-rate R   full steps/s a motor can jump by; a faster jump stalls it\n"
           "                        or, to a slower rate (a stop, a reversal), loses steps\n"
           "  --pull-out-rate R     full steps/s above which a running motor stalls\n"
           "\n"
           "What the console believes (drawn in the window beside the truth):\n"
           "  --console-wheel-diameter M, --console-wheel-distance M\n"
           "                        the geometry the console reckons with (default: what its\n"
           "                        settings file Kelmaris.reg holds, or 0.1 and 0.34)\n"
           "  --console-odometry FILE\n"
           "                        show the belief the console publishes (kelmaris\n"
           "                        --odometry-log FILE), step for step and its Reset\n"
           "                        included; until its first row, and without this\n"
           "                        option, the board reckons it from the frames it hears\n"
           "\n"
           "The lab's records (every gap is the truth less the console's belief):\n"
           "  --record FILE         add a CSV row to FILE at each mark (M in the window) and\n"
           "                        at the end: the time, both poses, the gaps since the mark\n"
           "                        (the JSON lines get the same as {\"record\":...} lines)\n"
           "  --umbmark FILE        summarise such a record and exit: each direction's mean\n"
           "                        and spread of the gaps over its runs, the track the\n"
           "                        console should reckon with, how far the wheels differ\n"
           "\n"
           "  --json                write JSON lines to stdout instead of the status line\n"
           "  --interval MS         time between two status outputs (default 250)\n"
           "  --quiet               no status line and no messages, only errors\n"
           "                        (JSON lines are still written with --json)\n"
           "  --view                also open a window that draws the robot, its wheels and\n"
           "                        its true path from above beside the console's belief,\n"
           "                        with the gap between them plotted against time (a\n"
           "                        stall shows as a gap rising while nothing rolls); 100 px\n"
           "                        per metre at first, zoomed with the mouse wheel or keys\n"
           "                        (below); needs a display; closing it stops the simulator\n"
           "  --pace, --no-pace     read the line no faster than the line rate the console\n"
           "                        announced (9600 bit/s until then) carries bytes, as a\n"
           "                        real serial line does (default: on with --view)\n"
           "  --watchdog MS         stop both motors when no whole frame has come for MS\n"
           "                        milliseconds, until a period of 0 releases each; 0: off\n"
           "                        (default: 500 with --view, off otherwise)\n"
           "  --help                show this help\n"
           "  --version             show the version\n"
           "\n"
           "The status line shows for each motor the step period (8 us units), the period\n"
           "frames received in the last second and the modes (F freewheel, H half step,\n"
           "O output lines; - when off), then run or STOP, the line rate in bit/s, the pose\n"
           "(x and y in metres, heading h in degrees) and the bytes that began no frame (err).\n"
           "\n"
           "One simulator serves a COM number at a time: a second one is refused while the\n"
           "first runs. Stops on Ctrl+C, SIGTERM or SIGHUP and removes the COM link it made.\n"
           "In the window, R clears the paths and the plot drawn so far, M marks the\n"
           "present poses as the start of a test drive (the gap since then is shown too),\n"
           "and Z starts the board's own reckoning of the belief again at 0, as the\n"
           "console's Reset does (a published belief follows the Reset by itself). The\n"
           "mouse wheel zooms about the pointer, + and - about the robot (10 to 5000 px per\n"
           "metre), and 0 goes back to 100 px per metre.\n";
}

// Expects the program's name as the first argument, since getopt starts looking at the second. On
// failure the result is empty and error holds the message; on success error is left as it was. The
// settings parameter decides whether the console's settings file may be consulted, which happens
// when at least one console wheel figure was given.
std::optional<ProgramOptions> ParseProgramOptions(const std::vector<std::string>& arguments, std::string& error,
                                                  ConsoleSettings settings)
{
    // Starting at 1000 keeps these codes clear of every character getopt can return, above all ':'
    // and '?', which the loop handles as errors.
    enum {
        Com = 1000,
        Device,
        WheelDiameter,
        WheelDistance,
        Json,
        Interval,
        Quiet,
        View,
        Pace,
        NoPace,
        Watchdog,
        FlawsPreset,
        Wheel1Diameter,
        Wheel2Diameter,
        Wheel1Error,
        Wheel2Error,
        Slip,
        Seed,
        StartStopRate,
        PullOutRate,
        ConsoleDiameter,
        ConsoleDistance,
        ConsoleOdometry,
        Record,
        Umbmark,
        Help,
        Version
    };
    // With a null flag pointer in each entry, getopt_long() returns the entry's code. A new option
    // needs a code above, an entry here, a case in the switch and a line in Usage(). The all-zero
    // entry must stay last, as both getopt and UnknownOption() stop there.
    static const option kOptions[] = {
        {"com", required_argument, nullptr, Com},
        {"device", required_argument, nullptr, Device},
        {"wheel-diameter", required_argument, nullptr, WheelDiameter},
        {"wheel-distance", required_argument, nullptr, WheelDistance},
        {"json", no_argument, nullptr, Json},
        {"interval", required_argument, nullptr, Interval},
        {"quiet", no_argument, nullptr, Quiet},
        {"view", no_argument, nullptr, View},
        {"pace", no_argument, nullptr, Pace},
        {"no-pace", no_argument, nullptr, NoPace},
        {"watchdog", required_argument, nullptr, Watchdog},
        {"flaws", required_argument, nullptr, FlawsPreset},
        {"wheel1-diameter", required_argument, nullptr, Wheel1Diameter},
        {"wheel2-diameter", required_argument, nullptr, Wheel2Diameter},
        {"wheel1-error", required_argument, nullptr, Wheel1Error},
        {"wheel2-error", required_argument, nullptr, Wheel2Error},
        {"slip", required_argument, nullptr, Slip},
        {"seed", required_argument, nullptr, Seed},
        {"start-stop-rate", required_argument, nullptr, StartStopRate},
        {"pull-out-rate", required_argument, nullptr, PullOutRate},
        {"console-wheel-diameter", required_argument, nullptr, ConsoleDiameter},
        {"console-wheel-distance", required_argument, nullptr, ConsoleDistance},
        {"console-odometry", required_argument, nullptr, ConsoleOdometry},
        {"record", required_argument, nullptr, Record},
        {"umbmark", required_argument, nullptr, Umbmark},
        {"help", no_argument, nullptr, Help},
        {"version", no_argument, nullptr, Version},
        {nullptr, 0, nullptr, 0},
    };

    // getopt wants writable strings and may reorder the pointers, so it works on copies and the
    // caller's arguments stay as they are. The copies must not be added to or changed from here
    // on: argv and optarg point into them.
    std::vector<std::string> copies(arguments);
    std::vector<char*> argv;
    for (std::string& argument : copies)
        argv.push_back(argument.data());
    // The closing null follows the C convention for argv and is not counted in argc, which is
    // taken from the copies.
    argv.push_back(nullptr);
    const int argc = static_cast<int>(copies.size());

    ProgramOptions options;
    // Tells "--com 1" from no --com at all, which the stored number cannot do as 1 is also the
    // default.
    bool comGiven = false;
    // Empty means the user said nothing, so the default can follow --view wherever that stands on
    // the line. "--no-pace --view" therefore still leaves pacing off.
    std::optional<bool> pace;
    std::optional<int> watchdog;
    std::optional<std::string> preset;
    // The true track, given: what it is, preset or not.
    std::optional<double> wheelDistance;
    // Flaw options as given, applied over the preset once all are read.
    std::array<std::optional<double>, 2> wheelDiameters;
    // Kept apart from the diameters because a percentage needs the final --wheel-diameter, which
    // may come later on the line.
    std::array<std::optional<double>, 2> wheelErrors;
    std::optional<double> slip;
    std::optional<std::uint32_t> seed;
    std::optional<double> startStopRate;
    std::optional<double> pullOutRate;
    std::optional<double> consoleDiameter;
    std::optional<double> consoleDistance;
    // A number of the option's unit: positive (or, where zero means "none", not negative).
    const auto number = [&](const char* what, const char* unit, bool zeroAllowed) -> std::optional<double> {
        const auto value = ParseNumber<double>(optarg);
        // The isfinite() test is needed beside the comparisons: a NaN is neither below nor equal
        // to zero and would pass them. With zeroAllowed false, "0" is refused as not positive;
        // with it true, 0 is a proper answer and comes back as a filled optional.
        if (!value || !std::isfinite(*value) || *value < 0.0 || (!zeroAllowed && *value == 0.0)) {
            error = std::string(what) + " needs a " + (zeroAllowed ? "" : "positive ") + "number of " + unit +
                    ", not '" + optarg + "'";
            return std::nullopt;
        }
        return value;
    };
    optind = 0;  // start afresh (GNU), also when parsed before
    // The texts getopt would print itself are suppressed; each failure is reported through error
    // instead.
    opterr = 0;  // the messages are ours
    for (;;) {
        int index = -1;
        // The option string names no short options, so any single-letter option ends up as
        // unknown. Its leading colon makes getopt return ':' for a missing value, apart from the
        // '?' for other errors.
        const int code = getopt_long(argc, argv.data(), ":", kOptions, &index);
        if (code == -1)
            break;
        // The name is taken from the table and not from the argument, because getopt_long() also
        // accepts unambiguous abbreviations: "--interv 100" is noted as "interval". Options that
        // failed are not noted.
        if (code != ':' && code != '?' && index >= 0)
            options.given.insert(kOptions[index].name);
        // The argument just looked at (getopt may have reordered them).
        const std::string name = optind > 0 && optind <= argc ? argv[static_cast<std::size_t>(optind - 1)] : "";
        switch (code) {
        case Com: {
            // COM numbers above 255 do not exist on the systems consoles come from.
            const auto n = ParseNumber<int>(optarg);
            if (!n || *n < 1 || *n > 255) {
                error = "--com needs a number from 1 to 255, not '" + std::string(optarg) + "'";
                return std::nullopt;
            }
            options.simulator.com = *n;
            comGiven = true;
            break;
        }
        case Device:
            // An empty path has to be refused because an empty device stands for "no device given"
            // in the check against --com below.
            if (!*optarg) {
                error = "--device needs a path";
                return std::nullopt;
            }
            options.simulator.device = optarg;
            break;
        case WheelDiameter:
        case WheelDistance: {
            const auto metres = ParseNumber<double>(optarg);
            const char* what = code == WheelDiameter ? "--wheel-diameter" : "--wheel-distance";
            if (!metres || !std::isfinite(*metres) || *metres <= 0.0) {
                error = std::string(what) + " needs a positive number of metres, not '" + optarg + "'";
                return std::nullopt;
            }
            // The diameter can be stored at once, since the preset and the wheel errors start from
            // it. The distance has to wait: the preset is handed the same geometry to fill in, and
            // a distance given by the user must win over that.
            if (code == WheelDiameter)
                options.simulator.geometry.wheelDiameter = *metres;
            else
                wheelDistance = *metres;
            break;
        }
        case Json: options.json = true; break;
        case Interval: {
            const auto ms = ParseNumber<int>(optarg);
            // Zero is refused here, unlike for --watchdog, where it means off. The upper end is
            // one hour.
            if (!ms || *ms < 1 || *ms > 3600000) {
                error = "--interval needs a number of milliseconds from 1 to 3600000, not '" +
                        std::string(optarg) + "'";
                return std::nullopt;
            }
            options.intervalMs = *ms;
            break;
        }
        case Quiet: options.quiet = true; break;
        case View: options.view = true; break;
        // Of several --pace and --no-pace options the last one counts, as each overwrites the one
        // before.
        case Pace: pace = true; break;
        case NoPace: pace = false; break;
        case Watchdog: {
            const auto ms = ParseNumber<int>(optarg);
            if (!ms || *ms < 0 || *ms > 3600000) {
                error = "--watchdog needs a number of milliseconds from 0 (off) to 3600000, not '" +
                        std::string(optarg) + "'";
                return std::nullopt;
            }
            // Kept as an optional so that a given 0 differs from no option: "--view --watchdog 0"
            // runs without a watchdog, while --view alone gets the default for watching.
            watchdog = *ms;
            break;
        }
        case FlawsPreset:
            // The name is not checked here but when the preset is applied after the loop, so an
            // error in a later option is reported first.
            preset = optarg;
            break;
        case Wheel1Diameter:
        case Wheel2Diameter:
            // Stores the result and tests whether there is one; number() has already written the
            // message when there is none. The same pattern serves the options below that go
            // through number().
            if (!(wheelDiameters[code == Wheel1Diameter ? 0 : 1] =
                      number(code == Wheel1Diameter ? "--wheel1-diameter" : "--wheel2-diameter", "metres", false)))
                return std::nullopt;
            break;
        case Wheel1Error:
        case Wheel2Error: {
            const auto percent = ParseNumber<double>(optarg);
            // Negative errors are fine, as a wheel may be smaller than nominal, but at -100 % the
            // factor 1 + error / 100 reaches 0 and the wheel would have no diameter.
            if (!percent || !std::isfinite(*percent) || *percent <= -100.0) {
                error = std::string(code == Wheel1Error ? "--wheel1-error" : "--wheel2-error") +
                        " needs a number of percent above -100, not '" + optarg + "'";
                return std::nullopt;
            }
            wheelErrors[code == Wheel1Error ? 0 : 1] = *percent;
            break;
        }
        case Slip:
            // The test asks whether a value is present, not whether it differs from zero, so
            // "--slip 0" passes and later overrides a preset's slip.
            if (!(slip = number("--slip", "percent", true)))
                return std::nullopt;
            if (*slip > kMaxSlipPercent) {
                error = "--slip can be at most " + FormatNumber(kMaxSlipPercent) +
                        " %: a metre scatters by no more whatever the figure, not '" + optarg + "'";
                return std::nullopt;
            }
            break;
        case Seed: {
            // Parsing into an unsigned 32-bit type does the range check by itself: "-1" fails at
            // the sign and "4294967296" as out of range.
            const auto n = ParseNumber<std::uint32_t>(optarg);
            if (!n) {
                error = "--seed needs a whole number from 0 to 4294967295, not '" + std::string(optarg) + "'";
                return std::nullopt;
            }
            seed = *n;
            break;
        }
        case StartStopRate:
            // Zero is allowed and means no such limit, which also lets a user take a preset's
            // limit away again.
            if (!(startStopRate = number("--start-stop-rate", "full steps per second (0: none)", true)))
                return std::nullopt;
            break;
        case PullOutRate:
            if (!(pullOutRate = number("--pull-out-rate", "full steps per second (0: none)", true)))
                return std::nullopt;
            break;
        case ConsoleDiameter:
            if (!(consoleDiameter = number("--console-wheel-diameter", "metres", false)))
                return std::nullopt;
            break;
        case ConsoleDistance:
            if (!(consoleDistance = number("--console-wheel-distance", "metres", false)))
                return std::nullopt;
            break;
        case ConsoleOdometry:
        case Record:
        case Umbmark:
            // One branch serves three file options. The option's code picks the name for the
            // message and, further down, the member that is assigned, so a fourth file option has
            // to be added in both places.
            if (!*optarg) {
                error = std::string(code == ConsoleOdometry ? "--console-odometry"
                                    : code == Record        ? "--record"
                                                            : "--umbmark") +
                        " needs a file";
                return std::nullopt;
            }
            (code == ConsoleOdometry ? options.simulator.consoleOdometry
                                     : code == Record ? options.record : options.umbmark) = optarg;
            break;
        // Sets a flag and parses on, so a bad option after --help still makes the whole call fail.
        case Help: options.help = true; break;
        case Version: options.version = true; break;
        // Reached when the option is the last argument. In "--com --json" getopt takes "--json" as
        // the value, and the number check of --com reports it instead.
        case ':': error = "option '" + name + "' needs a value"; return std::nullopt;
        default: error = UnknownOption(name, kOptions); return std::nullopt;
        }
    }
    // getopt moves arguments that are not options behind the others, so what is left from optind
    // on belongs to no option. The first of these is named; the program takes none.
    if (optind < argc) {
        error = "unexpected argument '" + std::string(argv[static_cast<std::size_t>(optind)]) + "'";
        return std::nullopt;
    }
    if (comGiven && !options.simulator.device.empty()) {
        error = "--com and --device cannot be used together";
        return std::nullopt;
    }
    SimulatorOptions& simulator = options.simulator;
    // Must come after the loop, when the nominal diameter is final, and before the single figures
    // below, which would otherwise be overwritten by the preset. A false result means the name is
    // unknown.
    if (preset && !PresetFlaws(*preset, simulator.geometry, simulator.flaws, simulator.geometry)) {
        error = "--flaws knows only 'classroom', not '" + *preset + "'";
        return std::nullopt;
    }
    // A figure given is the robot's own; the preset's errors are only for
    // the figures left to it.
    if (wheelDistance)
        simulator.geometry.wheelDistance = *wheelDistance;
    for (std::size_t i = 0; i < 2; ++i) {
        // Checked for each wheel by itself: a diameter for wheel 1 goes together with an error for
        // wheel 2, but the two for one wheel would contradict each other.
        if (wheelDiameters[i] && wheelErrors[i]) {
            error = "--wheel" + std::to_string(i + 1) + "-diameter and --wheel" + std::to_string(i + 1) +
                    "-error cannot be used together";
            return std::nullopt;
        }
        if (wheelDiameters[i])
            simulator.flaws.wheelDiameters[i] = *wheelDiameters[i];
        // With a nominal diameter of 0.1 m, an error of 2 gives 0.1 x 1.02 = 0.102 m and one of -2
        // gives 0.098 m. The error replaces the preset's diameter for this wheel and is not added
        // to it.
        if (wheelErrors[i])
            simulator.flaws.wheelDiameters[i] = simulator.geometry.wheelDiameter * (1.0 + *wheelErrors[i] / 100.0);
    }
    // What was not given keeps the value that stands in flaws, from the preset or the defaults. A
    // given 0 counts as given: "--flaws classroom --slip 0" is the preset's robot without slip.
    simulator.flaws.slipPercent = slip.value_or(simulator.flaws.slipPercent);
    simulator.flaws.seed = seed.value_or(simulator.flaws.seed);
    simulator.flaws.startStopRate = startStopRate.value_or(simulator.flaws.startStopRate);
    simulator.flaws.pullOutRate = pullOutRate.value_or(simulator.flaws.pullOutRate);
    // With neither figure given, simulator.console is left untouched and the settings file is not
    // read here.
    if (consoleDiameter || consoleDistance) {
        // One given alone: the other as the console's settings hold it, or
        // the console's default where they are not to be read.
        ConsoleGeometry console =
            settings == ConsoleSettings::Read ? ReadConsoleGeometry(ConsoleSettingsFile()) : ConsoleGeometry{};
        // With "--console-wheel-diameter 0.12" alone and no settings to read, the console reckons
        // with 0.12 and the default distance of 0.34.
        console.wheelDiameter = consoleDiameter.value_or(console.wheelDiameter);
        console.wheelDistance = consoleDistance.value_or(console.wheelDistance);
        simulator.console = console;
    }

    // Someone watching the robot should see what a real line does to it.
    options.simulator.pace = pace.value_or(options.view);
    // Someone watching also sees the board stop when its console goes.
    options.simulator.watchdogMs = watchdog.value_or(options.view ? kViewWatchdogMs : 0);
    return options;
}

} // namespace boardsim
