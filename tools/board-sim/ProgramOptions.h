#pragma once

#include "tools/board-sim/Simulator.h"

#include <optional>
#include <string>
#include <vector>

namespace boardsim {

struct ProgramOptions {
    SimulatorOptions simulator;
    bool json = false;     // JSON lines on stdout instead of the status line
    bool quiet = false;    // no status line and no messages besides errors
    int intervalMs = 250;  // between two status outputs
    bool view = false;     // a window that draws the robot as well
    bool help = false;
    bool version = false;
};

// The program's command line, arguments[0] being the program name. Returns
// nothing and sets error when it is not usable.
std::optional<ProgramOptions> ParseProgramOptions(const std::vector<std::string>& arguments, std::string& error);

std::string Usage(const std::string& program);

} // namespace boardsim
