#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace platform {

// The procedure of a joystick message sink: (message, wParam, lParam) -> result.
using JoystickWindowProc = std::function<std::intptr_t(unsigned Msg, std::uintptr_t WParam, std::intptr_t LParam)>;

// What the joystick service holds of a sink. It does not keep the sink alive:
// once the window is gone, messages addressed to it are dropped.
using JoystickWindowHandle = std::weak_ptr<const JoystickWindowProc>;

// The hidden window a joystick is captured to: it never shows anything, it
// only routes the messages the joystick service posts (on the user-interface
// thread) to its procedure.
class JoystickWindow {
public:
    explicit JoystickWindow(JoystickWindowProc Proc);
    JoystickWindow(const JoystickWindow&) = delete;
    JoystickWindow& operator=(const JoystickWindow&) = delete;
    ~JoystickWindow();

    JoystickWindowHandle Handle() const { return proc_; }

    // Delivers a message to the window behind a handle; does nothing once the
    // window has been destroyed.
    static void Deliver(const JoystickWindowHandle& Window, unsigned Msg, std::uintptr_t WParam,
                        std::intptr_t LParam);

    // What a sink answers to a message it does not handle. These windows have
    // no behaviour of their own, so the answer is always NotHandled, which
    // differs from the 0 a handled joystick message returns: whoever sent a
    // message can tell whether anything took it.
    static constexpr std::intptr_t NotHandled = -1;
    static std::intptr_t DefaultProc(unsigned Msg, std::uintptr_t WParam, std::intptr_t LParam);

private:
    std::shared_ptr<const JoystickWindowProc> proc_;
};

} // namespace platform
