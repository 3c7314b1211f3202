#pragma once

#include <SDL.h>

#include <gtest/gtest.h>

#include <cstdint>

// A joystick that exists only inside SDL: the tests set its axes and buttons
// and pull it out again. Positions are given in the service's device units
// (0..65535); they reach SDL's state with the next SDL_JoystickUpdate.
class VirtualStick {
public:
    VirtualStick(int axes, int buttons)
    {
        SDL_VirtualJoystickDesc desc;
        SDL_zero(desc);
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = static_cast<Uint16>(axes);
        desc.nbuttons = static_cast<Uint16>(buttons);
        const int index = SDL_JoystickAttachVirtualEx(&desc);
        EXPECT_GE(index, 0) << SDL_GetError();
        stick_ = SDL_JoystickOpen(index);
        EXPECT_NE(stick_, nullptr) << SDL_GetError();
        instance_ = SDL_JoystickInstanceID(stick_);
    }
    VirtualStick(const VirtualStick&) = delete;
    VirtualStick& operator=(const VirtualStick&) = delete;
    ~VirtualStick() { Unplug(); }

    void Axis(int axis, std::uint32_t deviceUnits)
    {
        SDL_JoystickSetVirtualAxis(stick_, axis, static_cast<Sint16>(static_cast<int>(deviceUnits) - 32768));
    }
    void Button(int button, bool pressed)
    {
        SDL_JoystickSetVirtualButton(stick_, button, pressed ? SDL_PRESSED : SDL_RELEASED);
    }

    void Unplug()
    {
        if (!stick_)
            return;
        SDL_JoystickClose(stick_);
        stick_ = nullptr;
        for (int i = 0; i < SDL_NumJoysticks(); ++i) {
            if (SDL_JoystickGetDeviceInstanceID(i) == instance_) {
                SDL_JoystickDetachVirtual(i);
                break;
            }
        }
    }

private:
    SDL_Joystick* stick_ = nullptr;
    SDL_JoystickID instance_ = -1;
};

// Holds SDL's joystick subsystem for the test's own virtual sticks.
class SdlJoysticks {
public:
    SdlJoysticks()
    {
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        ok_ = SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0;
    }
    SdlJoysticks(const SdlJoysticks&) = delete;
    SdlJoysticks& operator=(const SdlJoysticks&) = delete;
    ~SdlJoysticks()
    {
        if (ok_)
            SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    }
    bool ok() const { return ok_; }

private:
    bool ok_;
};
