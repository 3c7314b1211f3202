#pragma once

#include "platform/LineSink.h"
#include "platform/NumberFormat.h"
#include "platform/dialogs/MessageBoxes.h"
#include "platform/joystick/JoystickService.h"
#include "platform/serial/SerialDevice.h"
#include "platform/ui/UiLoop.h"

#include <memory>
#include <string>

namespace console {

// What the console's windows take from the world around them. The program
// entry passes the real ones; tests pass a virtual clock, recorded message
// boxes, a fixed decimal separator, a settings file of their own, fake serial
// devices and virtual joysticks.
struct TConsoleServices {
    platform::UiLoop& Loop;
    platform::MessageBoxes& Boxes;
    platform::TFormatSettings FormatSettings;
    // The file that holds the user's settings key.
    std::string RegistryFileName;
    // Empty: the system's serial devices.
    platform::SerialDeviceFactory MakeSerialDevice = {};
    // None: the desktop's joysticks (SDL).
    std::shared_ptr<platform::JoystickService> Joysticks = nullptr;
    // The path the joystick calibration file is named after; empty: the
    // running program's own.
    std::string ExecutablePath = {};
    // Where the console publishes its odometry (a row per step and per
    // Reset); none: nowhere.
    std::shared_ptr<platform::LineSink> OdometrySink = nullptr;
};

} // namespace console
