/*
 * Drives a TJoystickex against a fake joystick service that keeps a text log of the calls it gets,
 * so a test can compare which calls went out, in which order and with which numbers. Devices are
 * keyed from zero, so Gameport2 is device 1. A test builds the component with Make, gives it a
 * calibration through Load or SetGamePort, and often clears the log just before the step it
 * checks. Calibration records list X low, Y low, X high, Y high, Z high, Z low, X centre and Y
 * centre.
 */
#include "joystick/Joystickex.h"
#include "joystick/JoystickexSettings.h"

#include "JoystickFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>

using joystick::Gameport1;
using joystick::Gameport2;
using joystick::TJoystickex;
using Log = std::vector<std::string>;

namespace {

class JoystickexTest : public JoystickFixture {};

TEST_F(JoystickexTest, ConstructionSetsDefaultsAndTouchesNothing)
{
    service->devices[0] = FakeJoystickService::FullRange();
    auto j = Make();
    EXPECT_TRUE(service->log.empty()) << "no capability query, capture or threshold";
    EXPECT_FALSE(std::filesystem::exists(iniFile)) << "nothing read or written";
    EXPECT_EQ(j->GamePort(), Gameport1);
    EXPECT_FALSE(j->Polling());
    EXPECT_EQ(j->Interval(), 50);
    EXPECT_EQ(j->EventThreshold(), 0.1);
    EXPECT_TRUE(j->Scaled());
    EXPECT_EQ(j->XScaledBy(), 400);
    EXPECT_EQ(j->YScaledBy(), 300);
    EXPECT_EQ(j->ZScaledBy(), 100);
    EXPECT_TRUE(j->CalAutoSave());
    EXPECT_TRUE(j->CalAutoLoad());
    EXPECT_EQ(j->NumButtons(), 2);
    EXPECT_FALSE(j->Active());
    EXPECT_FALSE(j->Calibrating());
    EXPECT_EQ(Calibration::Of(*j), (Calibration{-32767, -32767, 32767, 32767, 32767, 0, 0, 0}));
    EXPECT_EQ(j->FactorLeftX(), 0.0) << "no factor is computed";
    EXPECT_EQ(j->FactorZ(), 0.0);
    // The factors are still 0, so scaling must answer 0 without dividing by them; 65535 / 0.0
    // would be an infinity with no integer form.
    for (std::uint16_t raw : {0, 1, 32767, 65535}) {
        EXPECT_EQ(j->ScaleX(raw), 0) << raw;
        EXPECT_EQ(j->ScaleY(raw), 0) << raw;
    }
}

TEST_F(JoystickexTest, SelectingAPortTakesItsExtentsAsLimitsAndKeepsTheCentre)
{
    platform::JoystickCaps caps;
    caps.wXmin = 100;
    caps.wXmax = 60000;
    caps.wYmin = 200;
    caps.wYmax = 50000;
    caps.wZmin = 5;
    caps.wZmax = 1000;
    caps.wNumButtons = 6;
    service->devices[1] = caps;
    auto j = Make();
    // Eight different numbers, so a limit in the wrong slot shows. Only the centre, 123 and 456,
    // may survive the port change.
    Load(*j, {1, 2, 3, 4, 5, 6, 123, 456});
    j->SetGamePort(Gameport2);
    EXPECT_EQ(j->GamePort(), Gameport2);
    EXPECT_EQ(Calibration::Of(*j), (Calibration{100, 200, 60000, 50000, 1000, 5, 123, 456}));
    EXPECT_EQ(j->NumButtons(), 6);
    EXPECT_EQ(service->log, (Log{"caps 1"})) << "inactive: only the query";
    EXPECT_EQ(j->FactorRightX(), 0.0) << "no recomputation while inactive";
}

TEST_F(JoystickexTest, APortWithoutDeviceGivesAnEmptyRecord)
{
    service->devices[0] = FakeJoystickService::FullRange();
    auto j = Make();
    // Port 1 is selected first so that there are real extents to lose. The failed query for port 2
    // must leave zeros, from which the limits and the button count are then taken.
    j->SetGamePort(Gameport1);
    j->SetGamePort(Gameport2);
    EXPECT_EQ(Calibration::Of(*j), (Calibration{0, 0, 0, 0, 0, 0, 0, 0}))
        << "no extents of port 1's stick are carried over";
    EXPECT_EQ(j->NumButtons(), 0);
    EXPECT_EQ(j->DeviceCaps().wXmax, 0u);
}

TEST_F(JoystickexTest, SelectingAPortWhileActiveCapturesTheNewPort)
{
    service->devices[0] = FakeJoystickService::FullRange();
    platform::JoystickCaps second = FakeJoystickService::FullRange();
    second.wXmax = 1000;
    service->devices[1] = second;
    auto j = Make();
    ASSERT_TRUE(j->Activate());
    service->log.clear();
    j->SetGamePort(Gameport2);
    // The old port is released before the new one is captured, and the threshold comes last. It is
    // sized by the new stick: 1000 * 0.1 / 100 = 1.
    EXPECT_EQ(service->log, (Log{"caps 1", "release 0", "capture 1 50 changed", "threshold 1 1"}));
    EXPECT_TRUE(j->Active());
    EXPECT_EQ(j->MaxrightDownx(), 1000);

    // Since the release comes before the new capture, there is nothing to fall back on when the
    // fake refuses port 1.
    service->devices.erase(0);
    j->SetGamePort(Gameport1);
    EXPECT_FALSE(j->Active()) << "a refused re-capture leaves the component inactive";
}

TEST_F(JoystickexTest, ActivateCapturesWithThePeriodAndTheChangedFlag)
{
    struct Case {
        bool polling;
        const char* capture;
    };
    for (const Case c : {Case{false, "capture 0 50 changed"}, Case{true, "capture 0 50 polling"}}) {
        service = std::make_shared<FakeJoystickService>();
        service->devices[0] = FakeJoystickService::FullRange();
        auto j = Make();
        j->SetGamePort(Gameport1);
        j->SetPolling(c.polling);
        service->log.clear();
        EXPECT_TRUE(j->Activate());
        // 65535 * 0.1 / 100 = 65.535
        EXPECT_EQ(service->log, (Log{c.capture, "threshold 0 66"}));
        EXPECT_TRUE(j->Active());
        EXPECT_DOUBLE_EQ(j->FactorRightX(), 65535.0 / 400) << "factors are computed";
        EXPECT_DOUBLE_EQ(j->FactorZ(), 65535.0 / 100);
        j->Deactivate();
        EXPECT_FALSE(j->Active());
        EXPECT_EQ(service->log.back(), "release 0");
        EXPECT_TRUE(service->captured.empty());
    }
}

TEST_F(JoystickexTest, ActivateWithoutDeviceFailsAndChangesNothingElse)
{
    auto j = Make();
    EXPECT_FALSE(j->Activate());
    EXPECT_FALSE(j->Active());
    EXPECT_EQ(service->log, (Log{"capture 0 50 changed"}));
    EXPECT_EQ(j->FactorLeftX(), 0.0);
    j->Deactivate();
    EXPECT_FALSE(j->Active()) << "deactivating with nothing captured is harmless";
}

// The two calls size the threshold by different formulas, which agree when wXmin is 0. A minimum
// of 1000 keeps them apart, so merging them would fail here.
TEST_F(JoystickexTest, CaptureThresholdUsesTheXMaximumAndTheSetterTheXRange)
{
    platform::JoystickCaps caps = FakeJoystickService::FullRange();
    caps.wXmin = 1000;
    caps.wXmax = 3000;
    service->devices[0] = caps;
    auto j = Make();
    j->SetGamePort(Gameport1);
    j->SetEventThreshold(10);
    EXPECT_EQ(service->thresholds[0], 200u) << "(3000 - 1000) * 10%";
    ASSERT_TRUE(j->Activate());
    EXPECT_EQ(service->thresholds[0], 300u) << "3000 * 10%";
}

TEST_F(JoystickexTest, StickPluggedInAfterThePortWasSelectedGetsItsOwnThreshold)
{
    auto j = Make();
    j->SetGamePort(Gameport1);  // nothing there yet
    service->devices[0] = FakeJoystickService::FullRange();
    ASSERT_TRUE(j->Activate());
    // The record taken when the port was selected is empty and would give a threshold of 0.
    // Activate has to read the capabilities again: 65535 * 0.1 / 100 rounds to 66.
    EXPECT_EQ(service->thresholds[0], 66u);
    EXPECT_EQ(j->MaxrightDownx(), 0) << "the limits are not touched";
    EXPECT_EQ(j->DeviceCaps().wZmax, 65535u);
}

// Both properties reach the service as arguments of the capture, so a running capture takes on a
// new value only by being released and made again.
TEST_F(JoystickexTest, PollingAndIntervalRecaptureOnlyWhileActive)
{
    struct Case {
        const char* name;
        std::function<void(TJoystickex&)> write;
        const char* capture;
    };
    const Case cases[] = {
        {"Polling", [](TJoystickex& j) { j.SetPolling(true); }, "capture 0 50 polling"},
        {"Interval", [](TJoystickex& j) { j.SetInterval(100); }, "capture 0 100 changed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service = std::make_shared<FakeJoystickService>();
        service->devices[0] = FakeJoystickService::FullRange();
        auto inactive = Make();
        c.write(*inactive);
        EXPECT_TRUE(service->log.empty()) << "inactive: stored only";
        ASSERT_TRUE(inactive->Activate());
        EXPECT_EQ(service->log.front(), c.capture) << "takes effect at the next Activate";

        // The first component is still active on port 0. The fake accepts a second capture of the
        // same port, so both halves can share one service.
        auto active = Make();
        ASSERT_TRUE(active->Activate());
        service->log.clear();
        c.write(*active);
        ASSERT_GE(service->log.size(), 2u);
        EXPECT_EQ(service->log[0], "release 0");
        EXPECT_EQ(service->log[1], c.capture);
        EXPECT_TRUE(active->Active());
    }
}

TEST_F(JoystickexTest, EventThresholdIsClampedAndAppliedAtOnce)
{
    platform::JoystickCaps caps = FakeJoystickService::FullRange();
    caps.wXmin = 50;
    caps.wXmax = 150;  // a range of 100: the threshold in device units equals the percentage
    service->devices[0] = caps;
    struct Case {
        double written, stored;
        std::uint32_t deviceUnits;
    };
    // Writes are held in 0..10, and NaN, which compares false with both bounds, becomes 0. The
    // stored value keeps its fraction, while the one sent to the service is rounded with halves
    // going to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
    const Case cases[] = {
        {-1, 0, 0},   {0, 0, 0},     {10.5, 10, 10}, {10, 10, 10},
        {2.5, 2.5, 2}, {3.5, 3.5, 4}, {0.4, 0.4, 0},  {std::numeric_limits<double>::quiet_NaN(), 0, 0},
    };
    auto j = Make();
    j->SetGamePort(Gameport1);
    for (const Case& c : cases) {
        service->log.clear();
        j->SetEventThreshold(c.written);
        EXPECT_EQ(j->EventThreshold(), c.stored) << c.written;
        // One call for each write, even though the component is inactive and even when the stored
        // value stays the same, as with -1 followed by 0.
        EXPECT_EQ(service->log, (Log{"threshold 0 " + std::to_string(c.deviceUnits)})) << c.written;
    }
}

TEST_F(JoystickexTest, ScaleValuesOfZeroBecomeOneAndRecompute)
{
    struct Case {
        const char* name;
        void (TJoystickex::*set)(joystick::TScalevalue);
        joystick::TScalevalue (TJoystickex::*get)() const;
        double (TJoystickex::*factor)() const;
    };
    const Case cases[] = {
        {"X", &TJoystickex::SetXScaledBy, &TJoystickex::XScaledBy, &TJoystickex::FactorRightX},
        {"Y", &TJoystickex::SetYScaledBy, &TJoystickex::YScaledBy, &TJoystickex::FactorDownY},
        {"Z", &TJoystickex::SetZScaledBy, &TJoystickex::ZScaledBy, &TJoystickex::FactorZ},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto j = Make();
        j->SetCalAutoSave(false);
        ((*j).*c.set)(200);
        EXPECT_EQ(((*j).*c.get)(), 200);
        EXPECT_DOUBLE_EQ(((*j).*c.factor)(), 32767.0 / 200);
        ((*j).*c.set)(0);
        // A scale of 0 would make the factor a division by zero, so 1 is stored and the factor
        // becomes the whole span of 32767.
        EXPECT_EQ(((*j).*c.get)(), 1);
        EXPECT_DOUBLE_EQ(((*j).*c.factor)(), 32767.0);
        ((*j).*c.set)(40000);
        EXPECT_EQ(((*j).*c.get)(), 32767) << "held in 1..32767";
    }
}

TEST_F(JoystickexTest, FactorsOfAFullRangeStickCalibratedAtItsMiddle)
{
    auto j = Make();
    Load(*j, {0, 0, 65535, 65535, 65535, 0, 32767, 32767});
    // Load does not compute factors, so this call is needed. With the centre at 32767 the sides
    // differ by one unit: 32767 / 400 on the left, 32768 / 400 on the right.
    j->RecomputeFactors();
    EXPECT_DOUBLE_EQ(j->FactorLeftX(), 81.9175);
    EXPECT_DOUBLE_EQ(j->FactorRightX(), 81.92);
    struct Case {
        std::uint16_t raw;
        std::int32_t x, y;
    };
    // Y: 32767 / 300 above the centre, 32768 / 300 below it.
    for (const Case c : {Case{0, -400, -300}, Case{65535, 400, 300}, Case{32767, 0, 0}, Case{32768, 0, 0},
                         Case{16384, -200, -150}, Case{49151, 200, 150}}) {
        // Raw 16384 is 16383 units left of the centre: -16383 / 81.9175 = -199.99, rounded to
        // -200. Raw 32768 is one unit to the right, about 0.012, and still reads as 0.
        EXPECT_EQ(j->ScaleX(c.raw), c.x) << c.raw;
        EXPECT_EQ(j->ScaleY(c.raw), c.y) << c.raw;
    }
}

TEST_F(JoystickexTest, ScaledPositionsRoundHalvesToEven)
{
    auto j = Make();
    // Factor exactly 2.0 on every side: 800 device units either way, scale 400.
    Load(*j, {200, 200, 1800, 1800, 0, 0, 1000, 1000});
    j->SetYScaledBy(400);
    j->RecomputeFactors();
    // 2.0 is exact in binary, so an odd offset gives a true half and only the rounding rule
    // decides: 5 / 2 = 2.5 becomes 2, where rounding away from zero would give 3, and 7 / 2 = 3.5
    // becomes 4.
    ASSERT_EQ(j->FactorRightX(), 2.0);
    ASSERT_EQ(j->FactorUpY(), 2.0);
    struct Case {
        int offset;
        std::int32_t scaled;
    };
    for (const Case c : {Case{1, 0}, Case{3, 2}, Case{5, 2}, Case{7, 4}, Case{-1, 0}, Case{-3, -2}, Case{-5, -2}}) {
        const auto raw = static_cast<std::uint16_t>(1000 + c.offset);
        EXPECT_EQ(j->ScaleX(raw), c.scaled) << c.offset;
        EXPECT_EQ(j->ScaleY(raw), c.scaled) << c.offset;
    }
}

TEST_F(JoystickexTest, FactorsNeverFallBelowOne)
{
    auto j = Make();
    // X: the centre on both limits; Y: the upper limit on the wrong side of
    // the centre (a negative difference) and 100 units down against a scale
    // of 300.
    Load(*j, {500, 1100, 500, 1100, 0, 10, 500, 1000});
    // X spans 0 units on both sides, Y up is (1000 - 1100) / 300 = -0.33 and Y down is 100 / 300 =
    // 0.33. Raising all four to 1 rules out a division by zero and a reversed direction, and makes
    // scaling return the plain distance from the centre.
    j->RecomputeFactors();
    EXPECT_EQ(j->FactorLeftX(), 1.0);
    EXPECT_EQ(j->FactorRightX(), 1.0);
    EXPECT_EQ(j->FactorUpY(), 1.0);
    EXPECT_EQ(j->FactorDownY(), 1.0);
    EXPECT_EQ(j->ScaleX(530), 30) << "raw offsets";
    EXPECT_EQ(j->ScaleX(470), -30);
    EXPECT_EQ(j->ScaleY(950), -50);
    EXPECT_EQ(j->MaxZ(), 32767) << "MaxZ 0 becomes 32767";
    EXPECT_DOUBLE_EQ(j->FactorZ(), (32767.0 - 10) / 100);
    // Z high 100 lies below Z low 300, so the factor is (100 - 300) / 100 = -2. The lower bound of
    // 1 holds for the X and Y factors only.
    Load(*j, {400, 400, 600, 600, 100, 300, 500, 500});
    j->RecomputeFactors();
    EXPECT_DOUBLE_EQ(j->FactorZ(), -2.0) << "FactorZ is not limited";
}

TEST_F(JoystickexTest, ApplyStoredSettingsRunsEverySetterInPublishedOrder)
{
    service->devices[0] = FakeJoystickService::FullRange();
    auto j = Make();
    Load(*j, {1000, 2000, 60000, 61000, 40000, 100, 30000, 31000});
    service->log.clear();
    joystick::TJoystickexSettings s;  // the demo window's settings
    s.Polling = true;
    s.Interval = 100;
    s.EventThreshold = 1;
    s.XScaledBy = 500;
    s.YScaledBy = 500;
    int moves = 0;
    s.JoyMove = [&](platform::TObject*, std::int32_t, std::int32_t, std::uint16_t, bool) { ++moves; };
    std::vector<std::string> told;
    s.OnJoystickLost = [&](platform::TObject*) { told.push_back("lost"); };
    s.OnJoystickFound = [&](platform::TObject*) { told.push_back("found"); };
    joystick::ApplyStoredSettings(*j, s);

    EXPECT_EQ(service->log, (Log{"caps 0", "threshold 0 655"}));
    EXPECT_TRUE(j->Polling());
    EXPECT_EQ(j->Interval(), 100);
    EXPECT_EQ(j->XScaledBy(), 500);
    EXPECT_EQ(Calibration::Of(*j), (Calibration{1000, 2000, 60000, 61000, 40000, 100, 30000, 31000}))
        << "the file, read last, replaced the device's extents";
    // The factor was computed after the port change and before the file was read: the device's
    // 65535 and the centre 30000, which the port change keeps, give 71.07. Activate computes it
    // again from the file's 60000 and gets 60.
    EXPECT_DOUBLE_EQ(j->FactorRightX(), (65535.0 - 30000) / 500) << "factors still from the device's extents";

    ASSERT_TRUE(j->Activate());
    EXPECT_EQ(service->log.back(), "threshold 0 655");
    EXPECT_DOUBLE_EQ(j->FactorRightX(), (60000.0 - 30000) / 500) << "the loaded calibration from Activate on";
    j->HandleJoystickMessage(joystick::MM_JOY1MOVE, 0, 0);
    EXPECT_EQ(moves, 1) << "handlers assigned";
    j->HandleJoystickMessage(joystick::MM_JOYLOST, 0, 0);
    j->HandleJoystickMessage(joystick::MM_JOYFOUND, 0, 0);
    EXPECT_EQ(told, (std::vector<std::string>{"lost", "found"}));
}

TEST_F(JoystickexTest, ApplyingDefaultSettingsStillRunsTheSetters)
{
    service->devices[0] = FakeJoystickService::FullRange();
    auto j = Make();
    joystick::ApplyStoredSettings(*j, joystick::TJoystickexSettings{});
    EXPECT_EQ(service->log, (Log{"caps 0", "threshold 0 66"}));
    EXPECT_NE(j->FactorRightX(), 0.0);
    // Z high is 32000 in the file's defaults but 32767 after construction, so this number shows
    // that the file step ran even with no file there.
    EXPECT_EQ(Calibration::Of(*j), (Calibration{-32767, -32767, 32767, 32767, 32000, 0, 0, 0}))
        << "no file: the defaults of the file were loaded";
}

TEST_F(JoystickexTest, SystemDialogIsTheServicesTester)
{
    auto j = Make();
    // Needs no selected port and no capture; the request goes straight to the service as its only
    // call.
    j->ShowSystemDialog();
    EXPECT_EQ(service->log, (Log{"dialog"}));
}

} // namespace
