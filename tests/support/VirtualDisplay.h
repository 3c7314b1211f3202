#pragma once

#include "tests/support/ChildProcess.h"

#include <memory>
#include <string>

// An X server of the test's own (Xvfb, no window manager) for running a
// built program as a person does, and xdotool to act on it.
class VirtualDisplay {
public:
    // Whether Xvfb and xdotool are installed.
    static bool Available();

    // Starts the server on a display number nobody else's server holds (the
    // machine is shared) and waits until it answers. Throws
    // std::runtime_error when it does not.
    VirtualDisplay();
    // Ends the server, which takes its lock and socket files with it.
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // ":N", for DISPLAY.
    const std::string& Name() const { return name_; }
    // Runs xdotool with these arguments on this display; whether it succeeded.
    bool Xdotool(const std::string& Arguments) const;

private:
    std::string name_;
    std::unique_ptr<ChildProcess> server_;
};
