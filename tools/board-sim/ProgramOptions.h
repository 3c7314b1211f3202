#pragma once

#include "tools/board-sim/Simulator.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace boardsim {

// The watchdog's time with --view. A console re-sends both periods every
// 20 ms, so half a second is 25 refreshes missed: no live console on a line
// that keeps up comes near it, and a robot at the fastest chassis speed
// (0.3 m/s) rolls 15 cm before it stops. A line-rate change keeps the
// console silent for a second: that trips it, and the board stands until
// each motor is sent a period of 0 (a console that reopens its port brings
// its sliders to rest; otherwise the operator does).
inline constexpr int kViewWatchdogMs = 500;

// Where a console geometry option given alone takes the other figure from.
enum class ConsoleSettings {
    Read,     // the console's settings file, as the console beside the board reckons with it
    Ignored,  // the console's defaults (0.1 m, 0.34 m): nothing the user keeps changes the run
};

struct ProgramOptions {
    SimulatorOptions simulator;
    bool json = false;     // JSON lines on stdout instead of the status line
    bool quiet = false;    // no status line and no messages besides errors
    int intervalMs = 250;  // between two status outputs
    bool view = false;     // a window that draws the robot as well
    std::string record;    // the lab's record (CSV) is added to this file
    std::string umbmark;   // a record to summarise instead of simulating
    bool help = false;
    bool version = false;
    // The long options given, by their full names ("seed"; an abbreviation
    // as the option it stands for), for a program that takes only some.
    std::set<std::string> given;
};

// The program's command line, arguments[0] being the program name. Returns
// nothing and sets error when it is not usable.
std::optional<ProgramOptions> ParseProgramOptions(const std::vector<std::string>& arguments, std::string& error,
                                                  ConsoleSettings settings = ConsoleSettings::Read);

std::string Usage(const std::string& program);

} // namespace boardsim
