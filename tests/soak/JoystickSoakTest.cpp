// The joystick captured and released a thousand times on a virtual stick of
// SDL's. Run under AddressSanitizer (the CI's instrumented run) its leak
// check at exit covers every cycle.
#include "SoakSupport.h"
#include "tests/support/TempDir.h"
#include "tests/support/VirtualStick.h"

#include "joystick/Joystickex.h"
#include "joystick/JoystickexSettings.h"
#include "platform/ui/ManualUiLoop.h"

#include <gtest/gtest.h>

#include <memory>

using namespace std::chrono_literals;
using joystick::TJoystickex;
using soak::Clock;

namespace {

constexpr int Cycles = 1000;

using JoystickSoakTest = WithVirtualSticks<>;

TEST_F(JoystickSoakTest, ThousandCapturesAndReleasesLeaveNothingBehind)
{
    platform::ManualUiLoop loop;
    TempDir dir;
    soak::Watchdog watchdog(10s);
    auto stick = std::make_unique<VirtualStick>(3, 4);

    auto j = std::make_unique<TJoystickex>(nullptr, loop, nullptr, dir / "kelmaris");
    joystick::TJoystickexSettings s;  // the console's: a report every 50 ms
    s.Polling = true;
    s.CalAutoLoad = false;
    s.CalAutoSave = false;
    int moves = 0;
    s.JoyMove = [&](platform::TObject*, std::int32_t, std::int32_t, std::uint16_t, bool) { ++moves; };
    int buttons = 0;
    s.OnButton1_Change = [&](platform::TObject*, bool, std::int32_t, std::int32_t) { ++buttons; };
    joystick::ApplyStoredSettings(*j, s);

    ASSERT_TRUE(j->Activate());
    loop.Advance(50);
    j->Deactivate();
    const int descriptors = soak::OpenDescriptors();

    soak::Durations releases;
    for (int i = 0; i < Cycles; ++i) {
        watchdog.Step("capture " + std::to_string(i));
        ASSERT_TRUE(j->Activate()) << "cycle " << i;
        const int before = moves;
        stick->Axis(0, static_cast<std::uint32_t>(i * 61 % 65536));
        stick->Button(0, i % 2 == 0);
        loop.Advance(50);
        ASSERT_GT(moves, before) << "no report in cycle " << i;
        watchdog.Step("release " + std::to_string(i));
        const Clock::time_point start = Clock::now();
        j->Deactivate();
        releases.Add(Clock::now() - start);
        ASSERT_FALSE(j->Active());
        const int after = moves;
        loop.Advance(100);
        ASSERT_EQ(moves, after) << "reports after the release in cycle " << i;
    }
    // Each capture starts with no button held: the presses of the even
    // cycles are reported, the releases (made while released) are not.
    EXPECT_EQ(buttons, Cycles / 2) << "the button changes were reported";
    EXPECT_EQ(soak::OpenDescriptors(), descriptors) << "descriptors left open by the captures";
    watchdog.Step("destroying the component");
    j.reset();
    stick.reset();

    releases.Report("release");
    EXPECT_LT(releases.Max(), 1000.0) << "no release may hang";
    EXPECT_LE(releases.Over(200.0), static_cast<std::size_t>(Cycles / 100)) << "releases over 200 ms";
}

} // namespace
