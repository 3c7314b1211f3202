#include "platform/joystick/JoystickWindow.h"

namespace platform {

JoystickWindow::JoystickWindow(JoystickListener Listener)
    : listener_(std::make_shared<const JoystickListener>(std::move(Listener)))
{
}

JoystickWindow::~JoystickWindow() = default;

void JoystickWindow::Deliver(const JoystickWindowHandle& Window, const JoystickReport& Report)
{
    // The strong reference keeps the listener alive even if it destroys its
    // own window.
    if (const auto listener = Window.lock(); listener && *listener)
        (*listener)(Report);
}

} // namespace platform
