#pragma once

#include "platform/joystick/JoystickService.h"

#include <SDL.h>

#include <memory>

namespace platform {

// One device opened through SDL and read in the service's device units.
// A device SDL knows as a game controller is read through its controller
// mapping, laid out as the desktop's classic joystick service presents a pad:
// X and Y from the left stick; buttons 1 to 4 from the face buttons south,
// east, west and north; Z from the two triggers on one axis that rests in the
// middle, the left trigger pushing it up and the right one down. Any other
// device gives its axes 0, 1 and 2 and its buttons 0 to 3.
class SdlStick {
public:
    // The device at SDL's Index, or nullptr when there is none.
    static std::unique_ptr<SdlStick> Open(int Index);

    SdlStick(const SdlStick&) = delete;
    SdlStick& operator=(const SdlStick&) = delete;
    ~SdlStick();

    // False once the device has been pulled out (as of SDL's last update).
    bool Attached() const;
    SDL_JoystickID InstanceId() const;
    bool IsGameController() const { return controller_ != nullptr; }
    bool HasZ() const;

    JoystickCaps Caps() const;
    JoystickPosition Position() const;

private:
    SdlStick(SDL_GameController* Controller, SDL_Joystick* Joystick);

    SDL_GameController* controller_;
    SDL_Joystick* joystick_;
};

} // namespace platform
