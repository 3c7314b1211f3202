#pragma once

#include "platform/joystick/JoystickWindow.h"

#include <cstdint>

namespace platform {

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

// The joystick services the joystick component relies on. A joystick is
// addressed by its identifier: 0 for game port 1, 1 for game port 2. All calls
// are made on the user-interface thread, and reports arrive there too.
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

    // Starts posting the reports of joystick Id to Window every PeriodMs
    // milliseconds; with Changed only when the position moved by more than
    // the threshold. Capturing a joystick already captured to the same window
    // replaces that capture. False when no joystick is on Id or it is
    // captured to another window. The capture outlives its stick: when the
    // stick is pulled out, a Lost report is posted and the reports stop; when
    // a stick is plugged in on that port, a Found report is posted and the
    // reports resume, until the capture is released.
    virtual bool SetCapture(const JoystickWindowHandle& Window, unsigned Id, int PeriodMs, bool Changed) = 0;

    // Stops the capture of Id at once: reports already queued for it are
    // dropped too. Safe when nothing is captured.
    virtual void ReleaseCapture(unsigned Id) = 0;

    // The movement threshold of Id in device units; applies at once.
    virtual void SetThreshold(unsigned Id, std::uint32_t Threshold) = 0;

    // Starts the desktop's joystick settings program; success is not reported.
    virtual void ShowSystemDialog() = 0;
};

} // namespace platform
