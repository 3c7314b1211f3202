#pragma once

#include "joystick/Joystickex.h"
#include "platform/ui/ManualUiLoop.h"

#include "tests/support/FakeJoystickService.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

// The eight calibration values in the order the file holds them.
struct Calibration {
    std::int32_t MaxLeftUPX, MaxLeftUPy, MaxrightDownx, MaxrightDowny, MaxZ, MinZ, CenterX, CenterY;

    static Calibration Of(const joystick::TJoystickex& j)
    {
        return {j.MaxLeftUPX(), j.MaxLeftUPy(), j.MaxrightDownx(), j.MaxrightDowny(),
                j.MaxZ(),       j.MinZ(),       j.CenterX(),       j.CenterY()};
    }
    bool operator==(const Calibration&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Calibration& c)
{
    return os << "{L " << c.MaxLeftUPX << ", U " << c.MaxLeftUPy << ", R " << c.MaxrightDownx << ", D "
              << c.MaxrightDowny << ", MaxZ " << c.MaxZ << ", MinZ " << c.MinZ << ", C " << c.CenterX << "/"
              << c.CenterY << "}";
}

// A component on a fake joystick service, named after an executable in a
// temporary folder (so its calibration file lands there).
class JoystickFixture : public testing::Test {
protected:
    std::unique_ptr<joystick::TJoystickex> Make()
    {
        return std::make_unique<joystick::TJoystickex>(nullptr, loop, service, exe);
    }

    // Writes a calibration file as a user might and loads it, so that a test
    // can start from any limits and centre it likes.
    void Load(joystick::TJoystickex& j, const Calibration& c)
    {
        WriteText(iniFile, "[Range]\nMaxLeftUPX=" + std::to_string(c.MaxLeftUPX) +
                               "\nMaxLeftUPy=" + std::to_string(c.MaxLeftUPy) +
                               "\nMaxrightDownx=" + std::to_string(c.MaxrightDownx) +
                               "\nMaxrightDowny=" + std::to_string(c.MaxrightDowny) +
                               "\nMaxZ=" + std::to_string(c.MaxZ) + "\nMinZ=" + std::to_string(c.MinZ) +
                               "\n[Center]\nCenterX=" + std::to_string(c.CenterX) +
                               "\nCenterY=" + std::to_string(c.CenterY) + "\n");
        j.LoadCalibration();
    }

    platform::ManualUiLoop loop;
    TempDir dir;
    std::shared_ptr<FakeJoystickService> service = std::make_shared<FakeJoystickService>();
    std::string exe = dir / "pintaval";
    std::string iniFile = dir / "pintaval.INI";
};
