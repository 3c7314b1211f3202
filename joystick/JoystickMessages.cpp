/*
 * Turns a service's joystick report into the message number and two parameters that a window
 * procedure takes. Nothing is kept between calls.
 */
#include "joystick/JoystickMessages.h"

namespace joystick {

TJoystickMessage ToMessage(const platform::JoystickReport& Report)
{
    using platform::JoystickReport;
    // Identifier 0 takes the first stick's messages, any other the second's; Lost and Found pass
    // the identifier itself.
    const bool first = Report.Id == 0;
    const platform::JoystickPosition& p = Report.Position;
    const auto xy = static_cast<std::intptr_t>((p.wYpos << 16) | p.wXpos);
    switch (Report.What) {
    case JoystickReport::Move:
        return {first ? MM_JOY1MOVE : MM_JOY2MOVE, p.wButtons, xy};
    case JoystickReport::ZMove:
        return {first ? MM_JOY1ZMOVE : MM_JOY2ZMOVE, p.wButtons, static_cast<std::intptr_t>(p.wZpos)};
    case JoystickReport::ButtonDown:
        // With button 1 held, pressing button 2 gives buttons 3 and changed 2, so wParam is 0x203.
        return {first ? MM_JOY1BUTTONDOWN : MM_JOY2BUTTONDOWN, p.wButtons | (Report.Changed << 8), xy};
    case JoystickReport::ButtonUp:
        return {first ? MM_JOY1BUTTONUP : MM_JOY2BUTTONUP, p.wButtons | (Report.Changed << 8), xy};
    case JoystickReport::Lost:
        return {MM_JOYLOST, Report.Id, 0};
    case JoystickReport::Found:
        return {MM_JOYFOUND, Report.Id, 0};
    }
    return {};
}

std::intptr_t DefaultProc(unsigned, std::uintptr_t, std::intptr_t)
{
    return NotHandled;
}

} // namespace joystick
