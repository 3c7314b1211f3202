#pragma once

#include "platform/joystick/JoystickWindow.h"

#include <cstdint>

namespace platform {

// Messages a captured joystick posts to its window. Move and button messages
// carry X in the low 16 bits of lParam and Y in the next 16 bits; Z-move
// messages carry Z in the low 16 bits. wParam holds the state of buttons 1-4
// in bits 0-3 and, in button messages, which of them changed in bits 8-11.
constexpr unsigned MM_JOY1MOVE = 0x3A0;
constexpr unsigned MM_JOY2MOVE = 0x3A1;
constexpr unsigned MM_JOY1ZMOVE = 0x3A2;
constexpr unsigned MM_JOY2ZMOVE = 0x3A3;
constexpr unsigned MM_JOY1BUTTONDOWN = 0x3B5;
constexpr unsigned MM_JOY2BUTTONDOWN = 0x3B6;
constexpr unsigned MM_JOY1BUTTONUP = 0x3B7;
constexpr unsigned MM_JOY2BUTTONUP = 0x3B8;

// Not the desktop's: this layer also tells a capture's window when its stick
// is pulled out (MM_JOYLOST) and when a stick is on the port again
// (MM_JOYFOUND, before its first report). wParam is the joystick identifier,
// lParam 0.
constexpr unsigned MM_JOYLOST = 0x8010;
constexpr unsigned MM_JOYFOUND = 0x8011;

constexpr std::uintptr_t JOY_BUTTON1 = 0x1;
constexpr std::uintptr_t JOY_BUTTON2 = 0x2;
constexpr std::uintptr_t JOY_BUTTON3 = 0x4;
constexpr std::uintptr_t JOY_BUTTON4 = 0x8;
constexpr std::uintptr_t JOY_BUTTON1CHG = 0x100;
constexpr std::uintptr_t JOY_BUTTON2CHG = 0x200;
constexpr std::uintptr_t JOY_BUTTON3CHG = 0x400;
constexpr std::uintptr_t JOY_BUTTON4CHG = 0x800;

// A device's capabilities in device units (axes run from 0 to 65535 on a
// typical stick). An axis the device does not have reads 0..0.
struct JoystickCaps {
    std::uint32_t wXmin = 0;
    std::uint32_t wXmax = 0;
    std::uint32_t wYmin = 0;
    std::uint32_t wYmax = 0;
    std::uint32_t wZmin = 0;
    std::uint32_t wZmax = 0;
    std::uint32_t wNumButtons = 0;
};

// A device's current state in device units; wButtons as in wParam (bits 0-3).
struct JoystickPosition {
    std::uint32_t wXpos = 0;
    std::uint32_t wYpos = 0;
    std::uint32_t wZpos = 0;
    std::uint32_t wButtons = 0;
};

// The joystick services the joystick component relies on. A joystick is
// addressed by its identifier: 0 for game port 1, 1 for game port 2. All calls
// are made on the user-interface thread, and messages arrive there too.
class JoystickService {
public:
    JoystickService() = default;
    JoystickService(const JoystickService&) = delete;
    JoystickService& operator=(const JoystickService&) = delete;
    virtual ~JoystickService();

    // Fills Caps and returns true when a joystick answers on Id; otherwise
    // returns false and leaves Caps alone.
    virtual bool GetDevCaps(unsigned Id, JoystickCaps& Caps) = 0;

    // Fills Position and returns true when a joystick answers on Id;
    // otherwise returns false and leaves Position alone.
    virtual bool GetPos(unsigned Id, JoystickPosition& Position) = 0;

    // Starts posting the messages of joystick Id to Window every PeriodMs
    // milliseconds; with Changed only when the position moved by more than
    // the threshold. Capturing a joystick already captured to the same window
    // replaces that capture. False when no joystick is on Id or it is
    // captured to another window. The capture outlives its stick: when the
    // stick is pulled out, MM_JOYLOST is posted and the reports stop; when a
    // stick is plugged in on that port, MM_JOYFOUND is posted and the reports
    // resume, until the capture is released.
    virtual bool SetCapture(const JoystickWindowHandle& Window, unsigned Id, int PeriodMs, bool Changed) = 0;

    // Stops the capture of Id at once: messages already queued for it are
    // dropped too. Safe when nothing is captured.
    virtual void ReleaseCapture(unsigned Id) = 0;

    // The movement threshold of Id in device units; applies at once.
    virtual void SetThreshold(unsigned Id, std::uint32_t Threshold) = 0;

    // Starts the desktop's joystick settings program; success is not reported.
    virtual void ShowSystemDialog() = 0;
};

} // namespace platform
