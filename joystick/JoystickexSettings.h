#pragma once

#include "joystick/Joystickex.h"

namespace joystick {

// The settings an owner window keeps for its joystick component: every
// published property with its default, which is also the component's own
// value from its construction, and the event handlers.
struct TJoystickexSettings : TJoystickexProperties, TJoystickexEvents {};

// What an owner does right after creating the component: writes every
// property through its setter in published order, defaults included, then
// assigns the handlers. So the port is selected first (its extents become the
// limits), the scale setters compute factors from them, and with CalAutoLoad
// the calibration file is read last and replaces limits and centre.
void ApplyStoredSettings(TJoystickex& Joystick, const TJoystickexSettings& Settings);

} // namespace joystick
