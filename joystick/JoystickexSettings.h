#pragma once

#include "joystick/Joystickex.h"

namespace joystick {

// The settings an owner window keeps for its joystick component: every
// published property with its default, which is also the component's own
// value from its construction, and the event handlers.
struct TJoystickexSettings : TJoystickexEvents {
    TGamePort GamePort = Gameport1;
    bool Polling = false;
    std::int32_t Interval = 50;
    double EventThreshold = 0.1;
    bool Scaled = true;
    TScalevalue XScaledBy = 400;
    TScalevalue YScaledBy = 300;
    TScalevalue ZScaledBy = 100;
    bool CalAutoSave = true;
    bool CalAutoLoad = true;
    platform::TNotifyEvent OnJoystickLost;
    platform::TNotifyEvent OnJoystickFound;
};

// What an owner does right after creating the component: writes every
// property through its setter in published order, defaults included, then
// assigns the handlers. So the port is selected first (its extents become the
// limits), the scale setters compute factors from them, and with CalAutoLoad
// the calibration file is read last and replaces limits and centre.
void ApplyStoredSettings(TJoystickex& Joystick, const TJoystickexSettings& Settings);

} // namespace joystick
