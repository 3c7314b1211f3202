// board-sim: the robot's controller board, simulated on a serial line.

#include "platform/QuitSignalReader.h"
#include "platform/Version.h"
#include "tools/board-sim/ProgramOptions.h"
#include "tools/board-sim/RecordFile.h"
#include "tools/board-sim/UmbmarkSummary.h"
#include "tools/board-sim/Simulator.h"
#include "tools/board-sim/StatusOutput.h"
#include "tools/board-sim/ViewProgram.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <exception>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <poll.h>

namespace {

using Clock = std::chrono::steady_clock;

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> arguments(argv, argv + argc);
    const std::string program = "board-sim";
    std::string error;
    const auto options = boardsim::ParseProgramOptions(arguments, error);
    if (!options) {
        std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", program.c_str(), error.c_str(), program.c_str());
        return 2;
    }
    if (options->help) {
        std::fputs(boardsim::Usage(program).c_str(), stdout);
        return 0;
    }
    if (options->version) {
        std::printf("%s %s\n", program.c_str(), platform::ProgramVersion());
        return 0;
    }
    if (!options->umbmark.empty()) {
        std::ifstream record(options->umbmark);
        if (!record) {
            std::fprintf(stderr, "%s: cannot read %s\n", program.c_str(), options->umbmark.c_str());
            return 1;
        }
        std::string problem;
        const auto summary = boardsim::SummariseRecord(record, problem);
        if (!summary) {
            std::fprintf(stderr, "%s: %s: %s\n", program.c_str(), options->umbmark.c_str(), problem.c_str());
            return 1;
        }
        std::fputs(boardsim::FormatUmbmark(*summary).c_str(), stdout);
        return 0;
    }
    if (options->view)
        return boardsim::RunWithView(*options, program);

    // Must come before the simulator's thread exists, so it inherits the mask;
    // the wait below sees the stop signals.
    const platform::QuitSignalReader signals;
    if (!signals.Active()) {
        std::perror("board-sim: cannot take the stop signals");
        return 1;
    }
    // A reader of our output that goes away ends us through a failed write,
    // with the link cleaned up, instead of through SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);

    try {
        std::optional<boardsim::RecordFile> record;
        if (!options->record.empty())
            record.emplace(options->record);
        boardsim::Simulator simulator(options->simulator);
        if (!options->quiet)
            std::fprintf(stderr, "%s: listening on %s (%s); Ctrl+C ends\n", program.c_str(),
                         simulator.PortPath().c_str(), simulator.DevicePath().c_str());

        boardsim::StatusOutput status(*options);
        const auto interval = std::chrono::milliseconds(options->intervalMs);
        auto next = Clock::now() + interval;
        for (;;) {
            const auto now = Clock::now();
            const auto wait = next > now ? std::chrono::ceil<std::chrono::milliseconds>(next - now).count() : 0;
            pollfd fd{signals.Descriptor(), POLLIN, 0};
            if (poll(&fd, 1, static_cast<int>(wait)) > 0)
                break;
            if (Clock::now() < next)
                continue;
            next += interval;
            if (next < Clock::now())
                next = Clock::now() + interval;  // after a stall, no burst of catching up
            if (!status.Write(simulator.GetSnapshot()))
                break;
        }
        simulator.Stop();
        // The last word is the board's state at the end (a console's closing
        // stop included), not the one of the last tick before it; the
        // record's last row is that state too.
        const boardsim::Snapshot last = simulator.GetSnapshot();
        if (record)
            record->Write("end", last);
        status.WriteRecord("end", last);
        status.Write(last);
        status.Finish();
        if (!options->quiet)
            std::fprintf(stderr, "%s: stopped\n", program.c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", program.c_str(), e.what());
        return 1;
    }
    return 0;
}
