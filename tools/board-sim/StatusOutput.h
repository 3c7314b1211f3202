#pragma once

#include "tools/board-sim/ProgramOptions.h"
#include "tools/board-sim/Simulator.h"

#include <string_view>

namespace boardsim {

// Writes the program's status to stdout as its options ask: a status line
// rewritten in place on a terminal, one line per status otherwise, JSON
// lines with --json, nothing with --quiet.
class StatusOutput {
public:
    explicit StatusOutput(const ProgramOptions& options);

    // Writes one status. False when stdout is gone (its reader went away),
    // which ends the program.
    bool Write(const Snapshot& snapshot);

    // A row of the lab's record (a mark, the run's end): a JSON line of its
    // own with --json, nothing otherwise. False when stdout is gone.
    bool WriteRecord(std::string_view event, const Snapshot& snapshot);

    // Leaves the terminal on a fresh line after a line rewritten in place.
    void Finish();

private:
    bool json_;
    bool terminal_;
    bool show_;
    bool wroteInPlace_ = false;
};

} // namespace boardsim
