#include "tools/board-sim/StatusOutput.h"

#include "tools/board-sim/StatusFormat.h"

#include <cstdio>
#include <string>

#include <sys/ioctl.h>
#include <unistd.h>

namespace boardsim {

namespace {

// A line rewritten in place must not wrap, or every update leaves a row behind.
std::string fitToTerminal(std::string line)
{
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1 && line.size() >= size.ws_col)
        line.resize(size.ws_col - 1u);
    return line;
}

bool writeOut(const std::string& text)
{
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0;
}

} // namespace

StatusOutput::StatusOutput(const ProgramOptions& options)
    : json_(options.json),
      terminal_(!options.json && isatty(STDOUT_FILENO)),
      show_(options.json || !options.quiet)
{
}

bool StatusOutput::write(const Snapshot& snapshot)
{
    if (!show_)
        return true;
    std::string text;
    if (json_)
        text = jsonLine(snapshot) + "\n";
    else if (terminal_)
        text = "\r" + fitToTerminal(statusLine(snapshot)) + "\x1b[K";
    else
        text = statusLine(snapshot) + "\n";
    if (!writeOut(text))
        return false;
    wroteInPlace_ = terminal_;
    return true;
}

void StatusOutput::finish()
{
    if (wroteInPlace_)
        writeOut("\n");
    wroteInPlace_ = false;
}

} // namespace boardsim
