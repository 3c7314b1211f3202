/*
 * Puts snapshots on stdout in the form the constructor settles on: JSON lines, one line rewritten
 * in place, or a line each. Finish closes a rewritten line.
 */
#include "tools/board-sim/StatusOutput.h"

#include "tools/board-sim/StatusFormat.h"

#include <cstdio>
#include <string>

#include <sys/ioctl.h>
#include <unistd.h>

namespace boardsim {

namespace {

// A line rewritten in place must not wrap, or every update leaves a row behind.
std::string FitToTerminal(std::string line)
{
    winsize size{};
    // Keeps one column free: 80 characters on 80 columns become 79. An unknown width leaves the
    // line whole.
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1 && line.size() >= size.ws_col)
        line.resize(size.ws_col - 1u);
    return line;
}

bool WriteOut(const std::string& text)
{
    // Flushed each time, so a reader sees the line at once and a failed write shows now.
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0;
}

} // namespace

StatusOutput::StatusOutput(const ProgramOptions& options)
    : json_(options.json),
      terminal_(!options.json && isatty(STDOUT_FILENO)),
      show_(options.json || !options.quiet)
{
}

bool StatusOutput::Write(const Snapshot& snapshot)
{
    if (!show_)
        return true;
    std::string text;
    if (json_)
        text = JsonLine(snapshot) + "\n";
    else if (terminal_)
        text = "\r" + FitToTerminal(StatusLine(snapshot)) + "\x1b[K";
    else
        text = StatusLine(snapshot) + "\n";
    if (!WriteOut(text))
        return false;
    // Noted only after a successful write, so Finish adds no stray line end.
    wroteInPlace_ = terminal_;
    return true;
}

bool StatusOutput::WriteRecord(std::string_view event, const Snapshot& snapshot)
{
    if (!json_)
        return true;
    return WriteOut(RecordJsonLine(event, snapshot) + "\n");
}

void StatusOutput::Finish()
{
    if (wroteInPlace_)
        WriteOut("\n");
    wroteInPlace_ = false;
}

} // namespace boardsim
