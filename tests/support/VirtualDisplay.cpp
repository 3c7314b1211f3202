/*
 * Runs an Xvfb server as a child process and acts on it with xdotool through shell commands. The
 * constructor returns once a first xdotool call has succeeded, so later calls find a server that
 * answers.
 */
#include "tests/support/VirtualDisplay.h"

#include "tests/support/WaitUntil.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <unistd.h>

namespace {

bool Shell(const std::string& Command)
{
    return std::system(Command.c_str()) == 0;
}

} // namespace

bool VirtualDisplay::Available()
{
    return Shell("command -v Xvfb >/dev/null && command -v xdotool >/dev/null");
}

VirtualDisplay::VirtualDisplay()
{
    // Starting from the process id spreads test programs running side by side: id 12345 begins at
    // 200 + 345 = 545 and moves up past numbers whose lock or socket file exists.
    int number = 200 + getpid() % 500;
    while (std::filesystem::exists("/tmp/.X" + std::to_string(number) + "-lock") ||
           std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(number)))
        ++number;
    name_ = ":" + std::to_string(number);
    // -noreset: a server whose last client leaves (each xdotool call) starts
    // over, and a program connecting meanwhile is refused the display.
    server_ = std::make_unique<ChildProcess>(
        "/usr/bin/Xvfb",
        ChildSetup{{name_, "-screen", "0", "1280x800x24", "-nolisten", "tcp", "-noreset"}, {}, {}, false});
    if (!WaitUntil([&] { return Xdotool("getmouselocation >/dev/null 2>&1"); }, std::chrono::seconds(20)))
        throw std::runtime_error("the virtual display " + name_ + " does not answer");
}

VirtualDisplay::~VirtualDisplay()
{
    server_->Signal(SIGTERM);
    server_->Wait(std::chrono::seconds(20));
}

// The shell parses Arguments, so callers quote for it and may redirect output, as the constructor
// does.
bool VirtualDisplay::Xdotool(const std::string& Arguments) const
{
    return Shell("DISPLAY=" + name_ + " xdotool " + Arguments);
}
