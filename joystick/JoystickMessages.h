#pragma once

#include "platform/joystick/JoystickWindow.h"

#include <cstdint>

namespace joystick {

// The messages the component's window procedure (HandleJoystickMessage)
// takes, in the desktop's form. Move and button messages carry X in the low
// 16 bits of lParam and Y in the next 16 bits; Z-move messages carry Z in the
// low 16 bits. wParam holds the state of buttons 1-4 in bits 0-3 and, in
// button messages, which of them changed in bits 8-11.
constexpr unsigned MM_JOY1MOVE = 0x3A0;
constexpr unsigned MM_JOY2MOVE = 0x3A1;
constexpr unsigned MM_JOY1ZMOVE = 0x3A2;
constexpr unsigned MM_JOY2ZMOVE = 0x3A3;
constexpr unsigned MM_JOY1BUTTONDOWN = 0x3B5;
constexpr unsigned MM_JOY2BUTTONDOWN = 0x3B6;
constexpr unsigned MM_JOY1BUTTONUP = 0x3B7;
constexpr unsigned MM_JOY2BUTTONUP = 0x3B8;

// Not the desktop's: the service also tells when a capture's stick is pulled
// out (MM_JOYLOST) and when a stick is on the port again (MM_JOYFOUND).
// wParam is the joystick identifier, lParam 0.
constexpr unsigned MM_JOYLOST = 0x8010;
constexpr unsigned MM_JOYFOUND = 0x8011;

struct TJoystickMessage {
    unsigned Msg = 0;
    std::uintptr_t WParam = 0;
    std::intptr_t LParam = 0;
};

// A service's report as the message the desktop would have posted for it.
TJoystickMessage ToMessage(const platform::JoystickReport& Report);

// What the window procedure answers to a message it does not handle. The
// hidden window has no behaviour of its own, so the answer is always
// NotHandled, which differs from the 0 a handled joystick message returns:
// whoever sent a message can tell whether anything took it.
constexpr std::intptr_t NotHandled = -1;
std::intptr_t DefaultProc(unsigned Msg, std::uintptr_t WParam, std::intptr_t LParam);

} // namespace joystick
