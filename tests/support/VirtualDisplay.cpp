#include "tests/support/VirtualDisplay.h"

#include "tests/support/WaitUntil.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>
#include <utility>

bool VirtualDisplay::Available()
{
    return std::system("command -v Xvfb >/dev/null && command -v xdotool >/dev/null") == 0;
}

VirtualDisplay::VirtualDisplay()
{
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
    ready_ = WaitUntil([&] { return Xdotool("getmouselocation >/dev/null 2>&1"); }, std::chrono::seconds(20));
}

VirtualDisplay::~VirtualDisplay()
{
    End();
}

void VirtualDisplay::End()
{
    if (std::exchange(ended_, true))
        return;
    // Ended by SIGTERM, the server takes its lock and socket files with it.
    server_->Signal(SIGTERM);
    server_->Wait(std::chrono::seconds(20));
}

bool VirtualDisplay::Xdotool(const std::string& Arguments) const
{
    return std::system(("DISPLAY=" + name_ + " xdotool " + Arguments + " >/dev/null 2>&1").c_str()) == 0;
}
