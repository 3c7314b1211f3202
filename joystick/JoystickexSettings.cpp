/*
 * Carries an owner's stored settings into its joystick component, event handlers included.
 */
#include "joystick/JoystickexSettings.h"

namespace joystick {

void ApplyStoredSettings(TJoystickex& Joystick, const TJoystickexSettings& Settings)
{
    Joystick.SetGamePort(Settings.GamePort);
    Joystick.SetPolling(Settings.Polling);
    Joystick.SetInterval(Settings.Interval);
    // Needs the X extent read by SetGamePort: 0.1 percent of 0..65535 gives a threshold of 66.
    Joystick.SetEventThreshold(Settings.EventThreshold);
    Joystick.SetScaled(Settings.Scaled);
    Joystick.SetXScaledBy(Settings.XScaledBy);
    Joystick.SetYScaledBy(Settings.YScaledBy);
    Joystick.SetZScaledBy(Settings.ZScaledBy);
    Joystick.SetCalAutoSave(Settings.CalAutoSave);
    // Loading does not recompute the factors; Activate does.
    Joystick.SetCalAutoLoad(Settings.CalAutoLoad);
    static_cast<TJoystickexEvents&>(Joystick) = Settings;
}

} // namespace joystick
