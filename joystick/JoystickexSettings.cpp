#include "joystick/JoystickexSettings.h"

namespace joystick {

void ApplyStoredSettings(TJoystickex& Joystick, const TJoystickexSettings& Settings)
{
    Joystick.SetGamePort(Settings.GamePort);
    Joystick.SetPolling(Settings.Polling);
    Joystick.SetInterval(Settings.Interval);
    Joystick.SetEventThreshold(Settings.EventThreshold);
    Joystick.SetScaled(Settings.Scaled);
    Joystick.SetXScaledBy(Settings.XScaledBy);
    Joystick.SetYScaledBy(Settings.YScaledBy);
    Joystick.SetZScaledBy(Settings.ZScaledBy);
    Joystick.SetCalAutoSave(Settings.CalAutoSave);
    Joystick.SetCalAutoLoad(Settings.CalAutoLoad);
    Joystick.OnButton1_Change = Settings.OnButton1_Change;
    Joystick.OnButton2_Change = Settings.OnButton2_Change;
    Joystick.OnButton3_Change = Settings.OnButton3_Change;
    Joystick.OnButton4_Change = Settings.OnButton4_Change;
    Joystick.JoyZMove = Settings.JoyZMove;
    Joystick.JoyMove = Settings.JoyMove;
    Joystick.OnJoystickLost = Settings.OnJoystickLost;
    Joystick.OnJoystickFound = Settings.OnJoystickFound;
}

} // namespace joystick
