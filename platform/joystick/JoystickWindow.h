#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace platform {

// A device's current state in device units; wButtons holds the state of
// buttons 1-4 in bits 0-3.
struct JoystickPosition {
    std::uint32_t wXpos = 0;
    std::uint32_t wYpos = 0;
    std::uint32_t wZpos = 0;
    std::uint32_t wButtons = 0;
};

// What a captured joystick tells its window: where it stands (Move), its Z
// axis alone (ZMove), buttons pressed or released (ButtonDown, ButtonUp:
// Changed holds which of buttons 1-4, in bits 0-3), or that its stick was
// pulled out (Lost) or is on the port again (Found, before its first
// report; neither carries a position).
struct JoystickReport {
    enum Kind { Move, ZMove, ButtonDown, ButtonUp, Lost, Found };
    Kind What = Move;
    // The joystick identifier: 0 for game port 1, 1 for game port 2.
    unsigned Id = 0;
    JoystickPosition Position;
    std::uint32_t Changed = 0;
};

// Whoever a joystick is captured to: takes its reports on the user-interface
// thread.
using JoystickListener = std::function<void(const JoystickReport& Report)>;

// What the joystick service holds of a window. It does not keep the window
// alive: once the window is gone, reports addressed to it are dropped.
using JoystickWindowHandle = std::weak_ptr<const JoystickListener>;

// The hidden window a joystick is captured to: it never shows anything, it
// only hands the reports the joystick service posts (on the user-interface
// thread) to its listener.
class JoystickWindow {
public:
    explicit JoystickWindow(JoystickListener Listener);
    JoystickWindow(const JoystickWindow&) = delete;
    JoystickWindow& operator=(const JoystickWindow&) = delete;
    ~JoystickWindow();

    JoystickWindowHandle Handle() const { return listener_; }

    // Hands a report to the window behind a handle; does nothing once the
    // window has been destroyed.
    static void Deliver(const JoystickWindowHandle& Window, const JoystickReport& Report);

private:
    std::shared_ptr<const JoystickListener> listener_;
};

} // namespace platform
