#include "tools/board-sim/ProgramOptions.h"

#include <charconv>
#include <cmath>

#include <getopt.h>

namespace boardsim {

namespace {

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
    if (optopt > 0 && optopt < 256)
        return "unknown option '-" + std::string(1, static_cast<char>(optopt)) + "'";
    for (const option* o = options; optopt != 0 && o->name; ++o)
        if (o->val == optopt)
            return "option '--" + std::string(o->name) + "' takes no value";
    return "unknown option '" + argument + "'";
}

} // namespace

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
           "  --wheel-diameter M    wheel diameter in metres (default 0.1)\n"
           "  --wheel-distance M    distance between the wheels in metres (default 0.34)\n"
           "  --json                write JSON lines to stdout instead of the status line\n"
           "  --interval MS         time between two status outputs (default 250)\n"
           "  --quiet               no status line and no messages, only errors\n"
           "                        (JSON lines are still written with --json)\n"
           "  --view                also open a window that draws the robot, its wheels and\n"
           "                        its true path from above (100 px per metre); needs a\n"
           "                        display; closing the window stops the simulator\n"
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
           "In the window, R clears the path drawn so far.\n";
}

std::optional<ProgramOptions> ParseProgramOptions(const std::vector<std::string>& arguments, std::string& error)
{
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
        Help,
        Version
    };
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
        {"help", no_argument, nullptr, Help},
        {"version", no_argument, nullptr, Version},
        {nullptr, 0, nullptr, 0},
    };

    std::vector<std::string> copies(arguments);
    std::vector<char*> argv;
    for (std::string& argument : copies)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(copies.size());

    ProgramOptions options;
    bool comGiven = false;
    std::optional<bool> pace;
    std::optional<int> watchdog;
    optind = 0;  // start afresh (GNU), also when parsed before
    opterr = 0;  // the messages are ours
    for (;;) {
        const int code = getopt_long(argc, argv.data(), ":", kOptions, nullptr);
        if (code == -1)
            break;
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
            (code == WheelDiameter ? options.simulator.geometry.wheelDiameter
                                   : options.simulator.geometry.wheelDistance) = *metres;
            break;
        }
        case Json: options.json = true; break;
        case Interval: {
            const auto ms = ParseNumber<int>(optarg);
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
        case Pace: pace = true; break;
        case NoPace: pace = false; break;
        case Watchdog: {
            const auto ms = ParseNumber<int>(optarg);
            if (!ms || *ms < 0 || *ms > 3600000) {
                error = "--watchdog needs a number of milliseconds from 0 (off) to 3600000, not '" +
                        std::string(optarg) + "'";
                return std::nullopt;
            }
            watchdog = *ms;
            break;
        }
        case Help: options.help = true; break;
        case Version: options.version = true; break;
        case ':': error = "option '" + name + "' needs a value"; return std::nullopt;
        default: error = UnknownOption(name, kOptions); return std::nullopt;
        }
    }
    if (optind < argc) {
        error = "unexpected argument '" + std::string(argv[static_cast<std::size_t>(optind)]) + "'";
        return std::nullopt;
    }
    if (comGiven && !options.simulator.device.empty()) {
        error = "--com and --device cannot be used together";
        return std::nullopt;
    }
    // Someone watching the robot should see what a real line does to it.
    options.simulator.pace = pace.value_or(options.view);
    // Someone watching also sees the board stop when its console goes.
    options.simulator.watchdogMs = watchdog.value_or(options.view ? kViewWatchdogMs : 0);
    return options;
}

} // namespace boardsim
