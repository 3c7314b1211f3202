/*
 * Sends joystick messages to a component on a fake service and checks the events, limits and
 * factors that result. A message goes in through HandleJoystickMessage or as a report delivered to
 * the hidden window. The handlers from SetUp turn move and Z events into short strings in a shared
 * list, which a test compares as a whole, so order and absence count too. Limits are loaded from a
 * file the fixture writes, and RecomputeFactors follows each load so that scaling matches them.
 * Further tests take the stick away, and free the component or throw inside its own handlers.
 */
#include "joystick/Joystickex.h"
#include "joystick/JoystickMessages.h"

#include "JoystickFixture.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using joystick::TJoystickex;
using platform::TObject;

namespace {

// Packs a position the way move and button messages carry it, x in the low word and y in the high
// word. Both must stay within 0 to 65535: x is not masked, so a larger one would run into y. The
// operands are unsigned, so y = 65535 shifts to 0xFFFF0000 without signed overflow.
std::intptr_t XY(std::uint32_t x, std::uint32_t y)
{
    return static_cast<std::intptr_t>((y << 16) | x);
}

// A component calibrated over a full-range stick with its centre in the
// middle: X from -400 to 400, Y from -300 to 300; Z from 0 to 65535.
class JoystickMessageTest : public JoystickFixture {
protected:
    // The centre 32767 leaves 32767 units on the left and 32768 on the right, so the X factors are
    // 81.9175 and 81.92, and either end of the stick maps to a full 400.
    void SetUp() override
    {
        j = Make();
        j->SetCalAutoSave(false);
        Load(*j, {0, 0, 65535, 65535, 65535, 0, 32767, 32767});
        j->RecomputeFactors();
        // The text ends in "cal" while a calibration runs, so comparing strings checks that flag
        // as well.
        j->JoyMove = [this](TObject* sender, std::int32_t x, std::int32_t y, std::uint16_t buttons, bool cal) {
            EXPECT_EQ(sender, j.get());
            events.push_back("move " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(buttons) +
                             (cal ? " cal" : ""));
        };
        j->JoyZMove = [this](TObject* sender, std::int32_t z, std::uint16_t buttons, bool cal) {
            EXPECT_EQ(sender, j.get());
            events.push_back("z " + std::to_string(z) + " " + std::to_string(buttons) + (cal ? " cal" : ""));
        };
    }

    // Kept out of SetUp, so tests that do not call it run with the four button events unassigned.
    void Buttons()
    {
        for (int b = 0; b < 4; ++b) {
            // b is captured by value because the closure outlives the loop variable.
            joystick::TButtonNotifyEvent e = [this, b](TObject* sender, bool pressed, std::int32_t x, std::int32_t y) {
                EXPECT_EQ(sender, j.get());
                events.push_back("button" + std::to_string(b + 1) + (pressed ? " down " : " up ") +
                                 std::to_string(x) + " " + std::to_string(y));
            };
            (b == 0 ? j->OnButton1_Change : b == 1 ? j->OnButton2_Change : b == 2 ? j->OnButton3_Change
                                                                                : j->OnButton4_Change) = e;
        }
    }

    std::unique_ptr<TJoystickex> j;
    std::vector<std::string> events;
};

// X at 0 scales to (0 - 32767) / 81.9175 = -400 and Y at 65535 to (65535 - 32767) / (32768 / 300)
// = 300. Unscaled, the same message reports the raw 0 and 65535.
TEST_F(JoystickMessageTest, MoveMessagesOfEitherJoystickRaiseJoyMove)
{
    for (unsigned msg : {joystick::MM_JOY1MOVE, joystick::MM_JOY2MOVE}) {
        events.clear();
        j->SetScaled(true);
        // Bits above the low word of wParam are not part of the button status.
        EXPECT_EQ(j->HandleJoystickMessage(msg, 0x10005, XY(0, 65535)), 0);
        j->SetScaled(false);
        EXPECT_EQ(j->HandleJoystickMessage(msg, 0x10005, XY(0, 65535)), 0);
        EXPECT_EQ(events, (std::vector<std::string>{"move -400 300 5", "move 0 65535 5"})) << msg;
    }
}

TEST_F(JoystickMessageTest, MessagesArriveThroughTheHiddenWindow)
{
    // The inner braces hold x, y, z and the button status.
    platform::JoystickWindow::Deliver(j->WindowHandle(), {platform::JoystickReport::Move, 0, {65535, 0, 0, 0}});
    EXPECT_EQ(events, (std::vector<std::string>{"move 400 -300 0"}));
}

TEST_F(JoystickMessageTest, OtherMessagesGetTheDefaultResult)
{
    // With these recorders in place, a message wrongly taken for a button message would show in
    // events too: 0xF0F marks four buttons as changed and down.
    Buttons();
    // The default procedure's answer differs from the 0 of a handled message,
    // so a message swallowed by the component would show here.
    ASSERT_NE(joystick::DefaultProc(0x3A4u, 0xF0F, XY(1, 2)), 0);
    for (unsigned msg : {0x0010u, 0x3A4u, 0x3B4u, 0x3B9u}) {
        const std::intptr_t unhandled = joystick::DefaultProc(msg, 0xF0F, XY(1, 2));
        EXPECT_EQ(j->HandleJoystickMessage(msg, 0xF0F, XY(1, 2)), unhandled) << msg;
    }
    EXPECT_TRUE(events.empty());
}

// Outside a calibration a move past the limits leaves them alone, here x = 100 against a left
// limit of 30000. StartCalibrateRange draws the limits together on the centre, and moves then push
// them outwards. The Z limits stay at 32767 because no Z message arrives.
TEST_F(JoystickMessageTest, MovesWidenTheLimitsOnlyWhileCalibrating)
{
    Load(*j, {30000, 30000, 35000, 35000, 65535, 0, 32767, 32767});
    j->RecomputeFactors();
    j->HandleJoystickMessage(joystick::MM_JOY1MOVE, 0, XY(100, 65000));
    EXPECT_EQ(Calibration::Of(*j), (Calibration{30000, 30000, 35000, 35000, 65535, 0, 32767, 32767}));

    service->devices[0] = FakeJoystickService::FullRange();
    ASSERT_TRUE(j->Activate());
    ASSERT_TRUE(j->StartCalibrateRange());
    EXPECT_EQ(j->FactorRightX(), 2233.0 / 400) << "no recomputation when calibration starts";
    events.clear();
    // The right side is now 32967 - 32767 = 200 units wide, fewer than its 400 steps. Dividing
    // would give a factor of 0.5 and magnify the offset, so the factor is held at 1. The left side
    // has no width yet and gets 1 as well.
    j->HandleJoystickMessage(joystick::MM_JOY1MOVE, 0, XY(32967, 32767));
    EXPECT_EQ(j->MaxrightDownx(), 32967);
    EXPECT_EQ(j->FactorRightX(), 1.0) << "200 units against a scale of 400: raw offsets";
    EXPECT_EQ(j->FactorLeftX(), 1.0);
    j->HandleJoystickMessage(joystick::MM_JOY2MOVE, 0, XY(0, 65535));
    j->HandleJoystickMessage(joystick::MM_JOY1MOVE, 0, XY(65535, 0));
    // This point lies inside the limits. Its offset of 7233 gives 7233 / 81.92 = 88.3 for X and
    // 7233 / 109.23 = 66.2 for Y, reported as 88 and 66.
    j->HandleJoystickMessage(joystick::MM_JOY1MOVE, 0, XY(40000, 40000));
    EXPECT_EQ(Calibration::Of(*j), (Calibration{0, 0, 65535, 65535, 32767, 32767, 32767, 32767}))
        << "limits only widen";
    EXPECT_DOUBLE_EQ(j->FactorLeftX(), 81.9175);
    EXPECT_EQ(events, (std::vector<std::string>{"move 200 0 0 cal", "move -400 300 0 cal", "move 400 -300 0 cal",
                                                "move 88 66 0 cal"}))
        << "positions scaled by the limits collected so far";
}

// A move that widens no limit leaves the factors as they are: the Z factor,
// which Z moves never recompute, changes only once a move widens a limit.
TEST_F(JoystickMessageTest, AMoveThatWidensNoLimitRecomputesNothing)
{
    service->devices[0] = FakeJoystickService::FullRange();
    ASSERT_TRUE(j->Activate());
    ASSERT_TRUE(j->StartCalibrateRange());
    // Widens the right and lower limits and so recomputes, while both Z limits still stand at
    // 32767: a range without width gives a Z factor of 0.
    j->HandleJoystickMessage(joystick::MM_JOY1MOVE, 0, XY(40000, 40000));
    ASSERT_EQ(j->FactorZ(), 0.0) << "the Z limits start on one point";
    // MaxZ rises but the factor stays behind, and this mismatch is what makes a later
    // recomputation visible.
    j->HandleJoystickMessage(joystick::MM_JOY1ZMOVE, 0, 60000);
    ASSERT_EQ(j->MaxZ(), 60000);
    j->HandleJoystickMessage(joystick::MM_JOY1MOVE, 0, XY(35000, 35000));
    EXPECT_EQ(j->FactorZ(), 0.0) << "a move inside the limits";
    // 45000 passes the right limit of 40000, and the recomputation takes in the Z range as well:
    // 27233 / 100 = 272.33.
    j->HandleJoystickMessage(joystick::MM_JOY1MOVE, 0, XY(45000, 35000));
    EXPECT_DOUBLE_EQ(j->FactorZ(), (60000 - 32767) / 100.0) << "a move that widens the right limit";
}

// Unlike X and Y, the Z limits follow the stick without a calibration. The factor stays at the
// loaded (40000 - 20000) / 100 = 200, so a Z beyond the loaded range can report more than the
// usual 100.
TEST_F(JoystickMessageTest, ZMovesTrackTheZLimitsAlwaysWithoutRecomputing)
{
    Load(*j, {0, 0, 65535, 65535, 40000, 20000, 32767, 32767});
    j->RecomputeFactors();
    ASSERT_DOUBLE_EQ(j->FactorZ(), 200.0);
    for (unsigned msg : {joystick::MM_JOY1ZMOVE, joystick::MM_JOY2ZMOVE}) {
        j->HandleJoystickMessage(msg, 2, 30000);
        EXPECT_EQ(j->MinZ(), 20000);
        EXPECT_EQ(j->MaxZ(), 40000);
    }
    // MinZ drops to 10000 before the position is scaled, so the event says 0 and not (10000 -
    // 20000) / 200 = -50.
    j->HandleJoystickMessage(joystick::MM_JOY1ZMOVE, 1, 10000);
    EXPECT_EQ(j->MinZ(), 10000);
    j->HandleJoystickMessage(joystick::MM_JOY2ZMOVE, 0, 50000);
    EXPECT_EQ(j->MaxZ(), 50000);
    EXPECT_DOUBLE_EQ(j->FactorZ(), 200.0) << "no recomputation";
    j->SetScaled(false);
    j->HandleJoystickMessage(joystick::MM_JOY1ZMOVE, 0, 12345);
    // Scaled Z uses the tracked MinZ: (30000 - 20000) / 200, then (10000 - 10000),
    // (50000 - 10000) / 200.
    EXPECT_EQ(events, (std::vector<std::string>{"z 50 2", "z 50 2", "z 0 1", "z 200 0", "z 12345 0"}));
}

// Equal limits give a factor of 0, which cannot be divided by, so Z is reported as 0. The message
// does raise MaxZ, but the factor stays 0 until something recomputes it.
TEST_F(JoystickMessageTest, ScaledZIsZeroWhileItsFactorIsZero)
{
    Load(*j, {0, 0, 65535, 65535, 500, 500, 32767, 32767});
    j->RecomputeFactors();
    ASSERT_EQ(j->FactorZ(), 0.0);
    j->HandleJoystickMessage(joystick::MM_JOY1ZMOVE, 0, 65535);
    EXPECT_EQ(j->MaxZ(), 65535);
    EXPECT_EQ(events, (std::vector<std::string>{"z 0 0"}));
}

// In wParam, bits 0x1 to 0x8 tell which buttons are down and 0x100 to 0x800 which ones changed. Up
// or down is taken from the state bit and not from the message name: a BUTTONDOWN message reports
// button 3 as up here.
TEST_F(JoystickMessageTest, ButtonEventsComeLowestFirstForChangedButtonsOnly)
{
    Buttons();
    // Buttons 1 and 3 changed (1 went down, 3 up); button 2 is held but did not change.
    j->HandleJoystickMessage(joystick::MM_JOY1BUTTONDOWN, 0x500 | 0x3, XY(65535, 0));
    j->SetScaled(false);
    j->HandleJoystickMessage(joystick::MM_JOY2BUTTONUP, 0x800, XY(7, 9));
    // A fifth button's bits are not looked at.
    j->HandleJoystickMessage(joystick::MM_JOY1BUTTONDOWN, 0x1010, XY(7, 9));
    EXPECT_EQ(events, (std::vector<std::string>{"button1 down 400 -300", "button3 up 400 -300", "button4 up 7 9"}));

    events.clear();
    j->OnButton1_Change = nullptr;
    // 0x300 marks buttons 1 and 2 as changed, so the empty first event must not end the walk
    // before button 2.
    j->HandleJoystickMessage(joystick::MM_JOY2BUTTONDOWN, 0x300 | 0x3, XY(7, 9));
    EXPECT_EQ(events, (std::vector<std::string>{"button2 down 7 9"})) << "an unassigned event is skipped";
}

// StickPresent needs both a capture and a stick, so it is false between lost and found although
// Active stays true. A repeated lost or found message changes nothing and is not told again.
TEST_F(JoystickMessageTest, LostAndFoundAreToldOncePerChangeAndGateTheCalibration)
{
    service->devices[0] = FakeJoystickService::FullRange();
    service->positions[0] = {1000, 2000, 0, 0};
    std::vector<std::string> told;
    j->OnJoystickLost = [&](TObject* sender) {
        EXPECT_EQ(sender, j.get());
        told.push_back("lost");
    };
    j->OnJoystickFound = [&](TObject* sender) {
        EXPECT_EQ(sender, j.get());
        told.push_back("found");
    };
    EXPECT_FALSE(j->StickPresent()) << "not captured";
    ASSERT_TRUE(j->Activate());
    EXPECT_TRUE(j->StickPresent());

    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(j->HandleJoystickMessage(joystick::MM_JOYLOST, 0, 0), 0);
    EXPECT_EQ(told, (std::vector<std::string>{"lost"}));
    EXPECT_TRUE(j->Active());
    EXPECT_FALSE(j->StickPresent());
    // A refused call must leave the limits and the centre as they were.
    const Calibration before = Calibration::Of(*j);
    EXPECT_FALSE(j->CalibrateCenter());
    EXPECT_FALSE(j->StartCalibrateRange());
    EXPECT_FALSE(j->Calibrating());
    EXPECT_EQ(Calibration::Of(*j), before);

    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(j->HandleJoystickMessage(joystick::MM_JOYFOUND, 0, 0), 0);
    EXPECT_EQ(told, (std::vector<std::string>{"lost", "found"}));
    // No move message was sent, so the centre comes from the position the service holds, x = 1000.
    EXPECT_TRUE(j->CalibrateCenter());
    EXPECT_EQ(j->CenterX(), 1000);
    EXPECT_TRUE(events.empty()) << "no move or button event";

    // The capture is released while its stick is still lost. No found message follows, so the next
    // Activate has to clear that state itself.
    j->HandleJoystickMessage(joystick::MM_JOYLOST, 0, 0);
    j->Deactivate();
    EXPECT_FALSE(j->StickPresent());
    ASSERT_TRUE(j->Activate());
    EXPECT_TRUE(j->StickPresent()) << "a new capture starts with its stick there";
}

// An owner may free the component from inside one of its handlers (a window
// that closes on a button press): the rest of the message must not touch the
// freed component. AddressSanitizer sees any such access.
TEST_F(JoystickMessageTest, AHandlerMayDestroyTheComponent)
{
    using platform::JoystickReport;
    struct Case {
        const char* name;
        JoystickReport report;
    };
    // The last value of a button report is the mask of changed buttons. Both masks, 0xF and 0x5,
    // include button 1, whose handler frees the component, and at least one higher button that
    // must then stay silent.
    const Case cases[] = {
        {"move", {JoystickReport::Move, 0, {100, 200, 0, 0x1}}},
        {"z", {JoystickReport::ZMove, 1, {100, 200, 300, 0x1}}},
        {"four buttons at once", {JoystickReport::ButtonDown, 0, {100, 200, 0, 0xF}, 0xF}},
        {"buttons 1 and 3", {JoystickReport::ButtonUp, 1, {100, 200, 0, 0}, 0x5}},
    };
    for (const Case& c : cases) {
        j = Make();
        j->SetCalAutoSave(false);
        std::vector<std::string> raised;
        // raised and destroy belong to the test, so they stay valid when the component goes away
        // together with its handlers.
        const auto destroy = [&](const char* what) {
            raised.push_back(what);
            j.reset();
        };
        j->JoyMove = [&](TObject*, std::int32_t, std::int32_t, std::uint16_t, bool) { destroy("move"); };
        j->JoyZMove = [&](TObject*, std::int32_t, std::uint16_t, bool) { destroy("z"); };
        j->OnButton1_Change = [&](TObject*, bool, std::int32_t, std::int32_t) { destroy("button1"); };
        j->OnButton2_Change = [&](TObject*, bool, std::int32_t, std::int32_t) { raised.push_back("button2"); };
        j->OnButton3_Change = [&](TObject*, bool, std::int32_t, std::int32_t) { raised.push_back("button3"); };
        j->OnButton4_Change = [&](TObject*, bool, std::int32_t, std::int32_t) { raised.push_back("button4"); };
        const std::string first = c.report.What == JoystickReport::Move    ? "move"
                                  : c.report.What == JoystickReport::ZMove ? "z"
                                                                           : "button1";
        platform::JoystickWindow::Deliver(j->WindowHandle(), c.report);
        EXPECT_EQ(j, nullptr) << c.name;
        EXPECT_EQ(raised, (std::vector<std::string>{first})) << c.name << ": nothing after the component is gone";
    }
}

// An exception from a scaled move handler ends inside the component, while Z, button and unscaled
// move handlers pass theirs on to the caller. 0x101 marks button 1 as changed and down, so that
// its handler really runs.
TEST_F(JoystickMessageTest, OnlyTheScaledMoveSwallowsErrors)
{
    j->JoyMove = [](TObject*, std::int32_t, std::int32_t, std::uint16_t, bool) { throw std::runtime_error("x"); };
    j->JoyZMove = [](TObject*, std::int32_t, std::uint16_t, bool) { throw std::runtime_error("z"); };
    j->OnButton1_Change = [](TObject*, bool, std::int32_t, std::int32_t) { throw std::runtime_error("b"); };
    EXPECT_NO_THROW(j->HandleJoystickMessage(joystick::MM_JOY1MOVE, 0, 0));
    EXPECT_THROW(j->HandleJoystickMessage(joystick::MM_JOY1ZMOVE, 0, 0), std::runtime_error);
    EXPECT_THROW(j->HandleJoystickMessage(joystick::MM_JOY1BUTTONDOWN, 0x101, 0), std::runtime_error);
    j->SetScaled(false);
    EXPECT_THROW(j->HandleJoystickMessage(joystick::MM_JOY1MOVE, 0, 0), std::runtime_error);
}

} // namespace
