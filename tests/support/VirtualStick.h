#pragma once

#include <SDL.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

// A joystick that exists only inside SDL: the tests set its axes and buttons
// and pull it out again. Positions are given in the service's device units
// (0..65535); they reach SDL's state with the next SDL_JoystickUpdate.
class VirtualStick {
public:
    // A plain joystick: SDL does not know it as a game controller.
    VirtualStick(int axes, int buttons, const char* name = "Virtual stick")
    {
        SDL_VirtualJoystickDesc desc;
        SDL_zero(desc);
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_FLIGHT_STICK;
        desc.naxes = static_cast<Uint16>(axes);
        desc.nbuttons = static_cast<Uint16>(buttons);
        desc.name = name;
        index_ = SDL_JoystickAttachVirtualEx(&desc);
        EXPECT_GE(index_, 0) << SDL_GetError();
        EXPECT_FALSE(SDL_IsGameController(index_));
        stick_ = SDL_JoystickOpen(index_);
        EXPECT_NE(stick_, nullptr) << SDL_GetError();
        instance_ = SDL_JoystickInstanceID(stick_);
    }
    VirtualStick(const VirtualStick&) = delete;
    VirtualStick& operator=(const VirtualStick&) = delete;
    ~VirtualStick() { Unplug(); }

    // SDL's index of the device when it was plugged in.
    int Index() const { return index_; }

    void Axis(int axis, std::uint32_t deviceUnits)
    {
        SDL_JoystickSetVirtualAxis(stick_, axis, static_cast<Sint16>(static_cast<int>(deviceUnits) - 32768));
    }
    void RawAxis(int axis, Sint16 value) { SDL_JoystickSetVirtualAxis(stick_, axis, value); }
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
    int index_ = -1;
};

// A game pad: a virtual device that SDL knows as a game controller through a
// mapping added for it. Its raw layout is deliberately unlike the pad's, so
// that reading raw axes 0-2 and buttons 0-3 gives other values than reading
// through the mapping.
class VirtualPad {
public:
    // Raw axes and buttons of the device.
    enum Axis { RightX, RightY, LeftY, LeftX, RightTrigger, LeftTrigger, Axes };
    enum Button { Back, Start, East, South, North, West, Buttons };

    VirtualPad() : stick_(Axes, Buttons, "Virtual pad")
    {
        char guid[33];
        SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(stick_.Index()), guid, sizeof guid);
        // SDL looks mappings up without the name checksum that its GUIDs
        // carry in bytes 2 and 3.
        for (int i = 4; i < 8; ++i)
            guid[i] = '0';
        const std::string mapping = std::string(guid) +
                                    ",Virtual pad,rightx:a0,righty:a1,lefty:a2,leftx:a3,"
                                    "righttrigger:+a4,lefttrigger:+a5,"
                                    "back:b0,start:b1,b:b2,a:b3,y:b4,x:b5";
        EXPECT_GE(SDL_GameControllerAddMapping(mapping.c_str()), 0) << SDL_GetError();
        EXPECT_TRUE(SDL_IsGameController(stick_.Index())) << "SDL does not take the pad for a game controller";
    }

    // Sticks in device units (0..65535, resting at 32768).
    void Left(std::uint32_t x, std::uint32_t y)
    {
        stick_.Axis(LeftX, x);
        stick_.Axis(LeftY, y);
    }
    void Right(std::uint32_t x, std::uint32_t y)
    {
        stick_.Axis(RightX, x);
        stick_.Axis(RightY, y);
    }
    // Triggers from 0 (released) to 32767.
    void Triggers(Sint16 left, Sint16 right)
    {
        stick_.RawAxis(LeftTrigger, left);
        stick_.RawAxis(RightTrigger, right);
    }
    void Press(Button button, bool pressed) { stick_.Button(button, pressed); }
    void Unplug() { stick_.Unplug(); }

private:
    VirtualStick stick_;
};

// Holds SDL's joystick and game-controller subsystems for the test's own virtual sticks.
class SdlJoysticks {
public:
    SdlJoysticks()
    {
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        ok_ = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
    }
    SdlJoysticks(const SdlJoysticks&) = delete;
    SdlJoysticks& operator=(const SdlJoysticks&) = delete;
    ~SdlJoysticks()
    {
        if (ok_)
            SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    }
    bool Ok() const { return ok_; }

    // Whether SDL sees any joystick. Before a test plugs in its virtual
    // sticks, that is a real one, whose index and reports would mix with
    // theirs.
    static bool JoystickAttached()
    {
        SDL_JoystickUpdate();
        return SDL_NumJoysticks() != 0;
    }

private:
    bool ok_;
};

// A fixture for tests on SDL with virtual sticks alone: it fails when SDL's
// joysticks cannot start, and skips the test when a real joystick is
// attached. What a derived fixture sets up besides goes into
// SetUpOnVirtualSticks, which runs only when the test goes on.
template <class Fixture = testing::Test>
class WithVirtualSticks : public Fixture {
protected:
    void SetUp() final
    {
        Fixture::SetUp();
        ASSERT_TRUE(sdl.Ok()) << SDL_GetError();
        if (SdlJoysticks::JoystickAttached())
            GTEST_SKIP() << "a real joystick is attached; these tests need virtual ones only";
        SetUpOnVirtualSticks();
    }
    virtual void SetUpOnVirtualSticks() {}

    SdlJoysticks sdl;
};
