/*
 * Opens a device by its SDL index and turns its axes and buttons into the service's device units
 * and button bits. Open settles which handles a stick holds, and HasZ, Caps, Position and the
 * destructor then branch on whether there is a controller handle. Position reads the state SDL
 * kept from its last update, so a caller runs SDL_JoystickUpdate first to get fresh values.
 */
#include "platform/joystick/SdlStick.h"

#include <algorithm>

namespace platform {

namespace {

// SDL's -32768..32767 shifted to the device units 0..65535.
std::uint32_t DeviceUnits(int sdlAxis)
{
    // A centred axis, 0, becomes 32768; the ends -32768 and 32767 become 0 and 65535.
    return static_cast<std::uint32_t>(std::clamp(sdlAxis + 32768, 0, 65535));
}

// The face buttons in the order of buttons 1 to 4.
constexpr SDL_GameControllerButton FaceButtons[] = {SDL_CONTROLLER_BUTTON_A, SDL_CONTROLLER_BUTTON_B,
                                                   SDL_CONTROLLER_BUTTON_X, SDL_CONTROLLER_BUTTON_Y};

} // namespace

std::unique_ptr<SdlStick> SdlStick::Open(int Index)
{
    if (Index < 0 || Index >= SDL_NumJoysticks())
        return nullptr;
    if (SDL_IsGameController(Index)) {
        if (SDL_GameController* controller = SDL_GameControllerOpen(Index))
            return std::unique_ptr<SdlStick>(new SdlStick(controller, SDL_GameControllerGetJoystick(controller)));
        // A mapping SDL cannot apply: the device is still a joystick.
    }
    if (SDL_Joystick* joystick = SDL_JoystickOpen(Index))
        return std::unique_ptr<SdlStick>(new SdlStick(nullptr, joystick));
    return nullptr;
}

// Takes over one open: with a Controller, Joystick is the handle that belongs to it and is not
// closed separately.
SdlStick::SdlStick(SDL_GameController* Controller, SDL_Joystick* Joystick)
    : controller_(Controller), joystick_(Joystick)
{
}

SdlStick::~SdlStick()
{
    // SDL counts opens: this closes only what this object opened.
    if (controller_)
        SDL_GameControllerClose(controller_);
    else
        SDL_JoystickClose(joystick_);
}

bool SdlStick::Attached() const
{
    return SDL_JoystickGetAttached(joystick_) == SDL_TRUE;
}

SDL_JoystickID SdlStick::InstanceId() const
{
    return SDL_JoystickInstanceID(joystick_);
}

bool SdlStick::HasZ() const
{
    // One trigger is enough, as Position merges both into a single axis and a missing one reads 0.
    if (controller_)
        return SDL_GameControllerHasAxis(controller_, SDL_CONTROLLER_AXIS_TRIGGERLEFT) ||
               SDL_GameControllerHasAxis(controller_, SDL_CONTROLLER_AXIS_TRIGGERRIGHT);
    return SDL_JoystickNumAxes(joystick_) >= 3;
}

JoystickCaps SdlStick::Caps() const
{
    JoystickCaps caps;
    if (controller_) {
        caps.wXmax = SDL_GameControllerHasAxis(controller_, SDL_CONTROLLER_AXIS_LEFTX) ? 65535 : 0;
        caps.wYmax = SDL_GameControllerHasAxis(controller_, SDL_CONTROLLER_AXIS_LEFTY) ? 65535 : 0;
        caps.wZmax = HasZ() ? 65535 : 0;
        // Counts all mapped buttons, so a pad can announce more than the four that Position
        // reports.
        for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX; ++b) {
            if (SDL_GameControllerHasButton(controller_, static_cast<SDL_GameControllerButton>(b)))
                ++caps.wNumButtons;
        }
        return caps;
    }
    const int axes = SDL_JoystickNumAxes(joystick_);
    caps.wXmax = axes >= 1 ? 65535 : 0;
    caps.wYmax = axes >= 2 ? 65535 : 0;
    caps.wZmax = axes >= 3 ? 65535 : 0;
    // SDL returns a negative count on failure, which would turn into a huge number once unsigned.
    caps.wNumButtons = static_cast<std::uint32_t>(std::max(0, SDL_JoystickNumButtons(joystick_)));
    return caps;
}

JoystickPosition SdlStick::Position() const
{
    JoystickPosition p;
    if (controller_) {
        p.wXpos = DeviceUnits(SDL_GameControllerGetAxis(controller_, SDL_CONTROLLER_AXIS_LEFTX));
        p.wYpos = DeviceUnits(SDL_GameControllerGetAxis(controller_, SDL_CONTROLLER_AXIS_LEFTY));
        // Triggers run from 0 (released) to 32767; together they make one
        // axis resting in the middle, as a stick does.
        const int left = SDL_GameControllerGetAxis(controller_, SDL_CONTROLLER_AXIS_TRIGGERLEFT);
        const int right = SDL_GameControllerGetAxis(controller_, SDL_CONTROLLER_AXIS_TRIGGERRIGHT);
        // Both triggers released give 32768, the left alone fully pulled 65535, the right alone 1;
        // pulled equally they cancel out to 32768.
        p.wZpos = HasZ() ? DeviceUnits(left - right) : 0;
        for (unsigned b = 0; b < 4; ++b) {
            // A and X held together set bits 0 and 2, so wButtons is 5.
            if (SDL_GameControllerGetButton(controller_, FaceButtons[b]))
                p.wButtons |= 1u << b;
        }
        return p;
    }
    const int axes = SDL_JoystickNumAxes(joystick_);
    // A missing axis reads 0, inside its 0..0 range from Caps, and not the 32768 of a centred one.
    p.wXpos = axes >= 1 ? DeviceUnits(SDL_JoystickGetAxis(joystick_, 0)) : 0;
    p.wYpos = axes >= 2 ? DeviceUnits(SDL_JoystickGetAxis(joystick_, 1)) : 0;
    p.wZpos = axes >= 3 ? DeviceUnits(SDL_JoystickGetAxis(joystick_, 2)) : 0;
    // Reports carry buttons 1 to 4 only.
    const int buttons = std::min(4, SDL_JoystickNumButtons(joystick_));
    // A negative count from a failed query runs no pass and leaves wButtons at 0.
    for (int b = 0; b < buttons; ++b) {
        if (SDL_JoystickGetButton(joystick_, b))
            p.wButtons |= 1u << b;
    }
    return p;
}

} // namespace platform
