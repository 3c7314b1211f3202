#pragma once

#include "tools/board-sim/ProgramOptions.h"
#include "tools/board-sim/Simulator.h"
#include "tools/board-sim/StatusOutput.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

class QTimer;

namespace platform {
class QtUiLoop;
}

namespace boardsim {

class BoardView;
class RecordFile;
class Simulator;

// board-sim --view: the simulator as without it (status line or JSON lines
// on stdout), plus its window. Closing the window ends the program the way
// a stop signal does.
class ViewProgram {
public:
    // Needs a QApplication. Starts the simulator and shows its window;
    // throws what the simulator throws when it cannot start.
    ViewProgram(const ProgramOptions& options, const std::string& program);
    ~ViewProgram();
    ViewProgram(const ViewProgram&) = delete;
    ViewProgram& operator=(const ViewProgram&) = delete;

    // Runs Qt's loop until the window is closed, then stops the simulator
    // (which removes its COM link). Returns the exit status.
    int Run();

    BoardView& View() { return *view_; }
    Simulator& GetSimulator() { return *simulator_; }

private:
    // A row of the lab's record, to the JSON lines and to the record file.
    void Record(std::string_view event, const Snapshot& snapshot);

    ProgramOptions options_;
    std::string program_;
    std::unique_ptr<Simulator> simulator_;
    std::unique_ptr<platform::QtUiLoop> loop_;
    std::unique_ptr<BoardView> view_;
    StatusOutput status_;
    std::unique_ptr<RecordFile> record_;
    std::unique_ptr<QTimer> statusTimer_;
};

// The whole program with --view: takes the stop signals (call it before any
// thread exists, so all inherit the mask), opens the application on the
// display and runs a ViewProgram. Returns the exit status; without a usable
// display a message and 1, never an abort.
int RunWithView(const ProgramOptions& options, const std::string& program);

} // namespace boardsim
