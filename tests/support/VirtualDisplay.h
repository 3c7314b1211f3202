#pragma once

#include "tests/support/ChildProcess.h"

#include <memory>
#include <string>

// An X display of the test's own (Xvfb, 1280 x 800, no window manager), for
// working a built program as a person would, with xdotool. Ended with the
// object, its lock and socket files with it.
class VirtualDisplay {
public:
    // Whether Xvfb and xdotool are installed.
    static bool Available();

    // Starts the server on a display number nobody else's server holds (the
    // machine is shared) and waits until it answers.
    VirtualDisplay();
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // Whether the server answered.
    bool Ready() const { return ready_; }
    // ":N", for a program's DISPLAY.
    const std::string& Name() const { return name_; }
    // Runs xdotool with Arguments on this display, its output dropped;
    // whether it succeeded.
    bool Xdotool(const std::string& Arguments) const;
    // Ends the server now (a display going away under its programs, whose
    // connections it closes); once.
    void End();

private:
    std::string name_;
    std::unique_ptr<ChildProcess> server_;
    bool ready_ = false;
    bool ended_ = false;
};
