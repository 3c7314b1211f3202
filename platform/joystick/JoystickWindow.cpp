#include "platform/joystick/JoystickWindow.h"

namespace platform {

JoystickWindow::JoystickWindow(JoystickWindowProc Proc)
    : proc_(std::make_shared<const JoystickWindowProc>(std::move(Proc)))
{
}

JoystickWindow::~JoystickWindow() = default;

void JoystickWindow::Deliver(const JoystickWindowHandle& Window, unsigned Msg, std::uintptr_t WParam,
                             std::intptr_t LParam)
{
    // The strong reference keeps the procedure alive even if the handler
    // destroys its own window.
    if (const auto proc = Window.lock(); proc && *proc)
        (*proc)(Msg, WParam, LParam);
}

std::intptr_t JoystickWindow::DefaultProc(unsigned, std::uintptr_t, std::intptr_t)
{
    return NotHandled;
}

} // namespace platform
