#pragma once

#include <string>

namespace platform {

// The two boxes the programs show: the simple modal message box with one OK
// button and a fixed text, and the application's standard error box for an
// error that escaped a window's creation or destruction handler. Both return
// when the box is closed; meanwhile timers, serial hand-overs and joystick
// reports go on, nested inside the caller.
class MessageBoxes {
public:
    virtual ~MessageBoxes();
    virtual void ShowMessage(const std::string& Text) = 0;
    virtual void ShowError(const std::string& Message) = 0;
};

} // namespace platform
