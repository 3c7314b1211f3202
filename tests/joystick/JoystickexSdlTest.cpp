/*
 * Runs the component on SDL with a virtual stick or game pad and a loop that the tests advance by
 * hand. A test changes the device and lets a polling period pass, and the handlers write what the
 * poll reports as strings into a shared list. The first poll after a capture or a stick's return
 * also reports Z, while later ones do so when Z has changed. Besides scaling and calibration, the
 * tests unplug and replug the device and switch off or free the component from its own handlers,
 * after which the rest of that poll must stay unreported.
 */
#include "joystick/Joystickex.h"
#include "joystick/JoystickexSettings.h"
#include "platform/ui/ManualUiLoop.h"

#include "JoystickFixture.h"
#include "tests/support/TempDir.h"
#include "tests/support/VirtualStick.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using joystick::TJoystickex;
using platform::TObject;
using Events = std::vector<std::string>;

namespace {

// The component as an owner window uses it, on SDL, with a virtual stick.
class JoystickexSdlTest : public WithVirtualSticks<> {
protected:
    void SetUpOnVirtualSticks() override
    {
        // The stick is plugged in before the component exists, so that its extents can become the
        // limits. X and Y rest at 32767 and Z at 0, which is why first polls report "z 0".
        stick = std::make_unique<VirtualStick>(3, 4);
        stick->Axis(0, 32767);
        stick->Axis(1, 32767);
        stick->Axis(2, 0);

        // No service is passed in, unlike in the message tests, so the component works with SDL's
        // devices.
        j = std::make_unique<TJoystickex>(nullptr, loop, nullptr, dir / "kelmaris");
        joystick::TJoystickexSettings s;  // the console's settings, without a file
        s.Polling = true;
        // With no file loaded or saved, the limits come from the device and not from an earlier
        // run.
        s.CalAutoLoad = false;
        s.CalAutoSave = false;
        s.JoyMove = [this](TObject*, std::int32_t x, std::int32_t y, std::uint16_t b, bool cal) {
            events.push_back("move " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(b) +
                             (cal ? " cal" : ""));
        };
        // The calibration flag is left out here, so Z strings look the same during a range
        // calibration.
        s.JoyZMove = [this](TObject*, std::int32_t z, std::uint16_t, bool) {
            events.push_back("z " + std::to_string(z));
        };
        s.OnButton1_Change = [this](TObject*, bool pressed, std::int32_t, std::int32_t) {
            events.push_back(std::string("button1 ") + (pressed ? "down" : "up"));
        };
        s.OnButton3_Change = [this](TObject*, bool pressed, std::int32_t, std::int32_t) {
            events.push_back(std::string("button3 ") + (pressed ? "down" : "up"));
        };
        joystick::ApplyStoredSettings(*j, s);
    }

    // Frees the component while the stick, the loop and the event list still exist. A handler may
    // already have destroyed it, and resetting an empty pointer does nothing.
    void TearDown() override { j.reset(); }

    // Moves the stick and lets one period pass.
    Events Move(std::uint32_t x, std::uint32_t y)
    {
        stick->Axis(0, x);
        stick->Axis(1, y);
        loop.Advance(50);
        // Swapping leaves the member empty for the next call. The result also holds whatever was
        // recorded earlier and not yet cleared.
        Events e;
        e.swap(events);
        return e;
    }

    platform::ManualUiLoop loop;
    TempDir dir;
    std::unique_ptr<VirtualStick> stick;
    std::unique_ptr<TJoystickex> j;
    Events events;
};

// The left side is 32767 units wide and the right side 32768, hence the two different X factors. Z
// shows up in the first poll and not in the later ones, because its axis stays at 0.
TEST_F(JoystickexSdlTest, CalibratedStickGivesScaledPositions)
{
    EXPECT_EQ(j->MaxrightDownx(), 65535) << "the device's extents became the limits";
    ASSERT_TRUE(j->Activate());
    ASSERT_TRUE(j->CalibrateCenter());
    EXPECT_EQ(j->CenterX(), 32767);
    EXPECT_DOUBLE_EQ(j->FactorLeftX(), 81.9175);
    EXPECT_DOUBLE_EQ(j->FactorRightX(), 81.92);
    EXPECT_EQ(Move(0, 65535), (Events{"move -400 300 0", "z 0"}));
    EXPECT_EQ(Move(65535, 0), (Events{"move 400 -300 0"}));
    // One unit right of the centre is 1 / 81.92 of a step and rounds to 0.
    EXPECT_EQ(Move(32768, 32767), (Events{"move 0 0 0"}));
    // X is -16383 / 81.9175 = -199.99, which must be rounded: cutting off the fraction would give
    // -199. Y is 16384 / (32768 / 300) = 150.
    EXPECT_EQ(Move(16384, 49151), (Events{"move -200 150 0"}));
}

TEST_F(JoystickexSdlTest, RangeCalibrationFollowsTheStick)
{
    ASSERT_TRUE(j->Activate());
    ASSERT_TRUE(j->CalibrateCenter());
    ASSERT_TRUE(j->StartCalibrateRange());
    // The right side is just 200 units wide at this point, less than its scale of 400, so the
    // offset passes through undivided.
    EXPECT_EQ(Move(32767 + 200, 32767), (Events{"move 200 0 0 cal", "z 0"}))
        << "a side narrower than its scale reports raw offsets";
    // Each limit is reached in a poll of its own, since a poll sees where the stick stands and not
    // the path between: 0 is the left limit, 60000 the right, 0 the upper and 50000 the lower.
    Move(0, 40000);
    Move(60000, 0);
    Move(32767, 50000);
    stick->Axis(2, 65535);
    Move(32767, 32767);
    j->StopCalibrateRange();
    EXPECT_EQ(j->MaxLeftUPX(), 0);
    EXPECT_EQ(j->MaxrightDownx(), 60000);
    EXPECT_EQ(j->MaxLeftUPy(), 0);
    EXPECT_EQ(j->MaxrightDowny(), 50000);
    EXPECT_EQ(j->MinZ(), 0);
    EXPECT_EQ(j->MaxZ(), 65535);
    // Z still stands at 65535 from the calibration, so no Z event comes with this move.
    EXPECT_EQ(Move(60000, 50000), (Events{"move 400 300 0"})) << "the new limits give full deflection";
}

TEST_F(JoystickexSdlTest, ButtonsChangedTogetherComeLowestFirst)
{
    ASSERT_TRUE(j->Activate());
    ASSERT_TRUE(j->CalibrateCenter());
    // Uses up the first poll, which would otherwise add a Z event to the list below.
    Move(32767, 32767);
    // Button 3 is pressed before button 1, yet button 1 is reported first: the order follows the
    // button number. The move of that poll carries the new status, bits 0 and 2, which make 5.
    stick->Button(2, true);
    stick->Button(0, true);
    EXPECT_EQ(Move(32767, 32767), (Events{"move 0 0 5", "button1 down", "button3 down"}));
    stick->Button(2, false);
    EXPECT_EQ(Move(32767, 32767), (Events{"move 0 0 1", "button3 up"}));
}

TEST_F(JoystickexSdlTest, UnpluggedStickIsLostAndFoundWithoutActivatingAgain)
{
    EXPECT_FALSE(j->OnJoystickLost) << "unassigned by default";
    EXPECT_FALSE(j->OnJoystickFound) << "unassigned by default";
    j->OnJoystickLost = [this](TObject* sender) {
        EXPECT_EQ(sender, j.get());
        events.push_back("lost");
    };
    j->OnJoystickFound = [this](TObject* sender) {
        EXPECT_EQ(sender, j.get());
        events.push_back("found");
    };
    ASSERT_TRUE(j->Activate());
    ASSERT_TRUE(j->CalibrateCenter());
    EXPECT_TRUE(j->StickPresent());
    EXPECT_FALSE(Move(100, 100).empty());

    // Destroying the virtual stick unplugs it. The component notices at the next poll, not at
    // once.
    stick.reset();
    loop.Advance(50);
    EXPECT_EQ(events, (Events{"lost"}));
    events.clear();
    EXPECT_TRUE(j->Active()) << "the capture outlives its stick";
    EXPECT_FALSE(j->StickPresent());

    const Calibration before = Calibration::Of(*j);
    EXPECT_FALSE(j->CalibrateCenter());
    EXPECT_FALSE(j->StartCalibrateRange());
    EXPECT_FALSE(j->Calibrating());
    // No calibration is running here, so stopping one must change nothing.
    j->StopCalibrateRange();  // what an owner does when its message box closes
    EXPECT_EQ(Calibration::Of(*j), before) << "no calibration is wiped by a dead capture";
    // Many periods pass without a stick, and the loss must not be told again.
    loop.Advance(1000);
    EXPECT_TRUE(events.empty()) << "no report, no second notification";

    stick = std::make_unique<VirtualStick>(3, 4);
    EXPECT_EQ(Move(65535, 32767), (Events{"found", "move 400 0 0", "z 50"})) << "told first, then reports";
    EXPECT_TRUE(j->StickPresent());
    // The centre is wherever the stick stands at the call, here at the right end.
    EXPECT_TRUE(j->CalibrateCenter());
    EXPECT_EQ(j->CenterX(), 65535);
}

// The stick is pulled out in the middle of a range calibration and plugged in
// again before the owner's box is closed: the calibration goes on with the
// stick that came back, and a refused second start does not end it.
TEST_F(JoystickexSdlTest, RangeCalibrationGoesOnAcrossAnUnplug)
{
    j->OnJoystickLost = [this](TObject*) { events.push_back("lost"); };
    j->OnJoystickFound = [this](TObject*) { events.push_back("found"); };
    ASSERT_TRUE(j->Activate());
    ASSERT_TRUE(j->CalibrateCenter());
    // The first poll is spent before the calibration starts, so the limits that follow come from
    // the moves below.
    Move(32767, 32767);
    ASSERT_TRUE(j->StartCalibrateRange());
    Move(10000, 20000);
    stick.reset();
    loop.Advance(50);
    EXPECT_EQ(events, (Events{"lost"}));
    events.clear();
    // A new start would draw the limits back to the centre, so the refusal has to come before
    // anything is reset.
    EXPECT_FALSE(j->StartCalibrateRange());
    EXPECT_TRUE(j->Calibrating()) << "a refused start leaves the running calibration alone";
    EXPECT_EQ(j->MaxLeftUPX(), 10000) << "a refused start keeps the limits collected so far";
    EXPECT_EQ(j->MaxLeftUPy(), 20000);

    stick = std::make_unique<VirtualStick>(3, 4);
    stick->Axis(2, 32767);
    const Events back = Move(60000, 50000);
    ASSERT_FALSE(back.empty());
    EXPECT_EQ(back.front(), "found");
    // Makes sure there is a second event before it is read below.
    ASSERT_GE(back.size(), 2u);
    EXPECT_EQ(back[1].substr(back[1].size() - 3), "cal") << back[1];
    j->StopCalibrateRange();
    // The left and upper limits date from before the unplug, the right and lower ones from after
    // it, so both halves of the calibration count.
    EXPECT_EQ(j->MaxLeftUPX(), 10000);
    EXPECT_EQ(j->MaxrightDownx(), 60000);
    EXPECT_EQ(j->MaxLeftUPy(), 20000);
    EXPECT_EQ(j->MaxrightDowny(), 50000);
}

// Each round must look like the first: one lost, silence while the stick is away, then found
// followed by a move and Z. Z is told again for the returned stick although it stands at 0 as
// before, and the next move comes without it.
TEST_F(JoystickexSdlTest, UnpluggedAndPluggedInSeveralTimes)
{
    j->OnJoystickLost = [this](TObject*) { events.push_back("lost"); };
    j->OnJoystickFound = [this](TObject*) { events.push_back("found"); };
    ASSERT_TRUE(j->Activate());
    ASSERT_TRUE(j->CalibrateCenter());
    Move(32767, 32767);
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        stick.reset();
        loop.Advance(50);
        EXPECT_EQ(events, (Events{"lost"}));
        events.clear();
        loop.Advance(200);
        EXPECT_TRUE(events.empty());
        EXPECT_FALSE(j->CalibrateCenter());
        stick = std::make_unique<VirtualStick>(3, 4);
        stick->Axis(2, 0);
        EXPECT_EQ(Move(0, 32767), (Events{"found", "move -400 0 0", "z 0"}));
        EXPECT_EQ(Move(65535, 32767), (Events{"move 400 0 0"}));
        EXPECT_TRUE(j->Active());
        EXPECT_TRUE(j->StickPresent());
    }
}

// Owners may switch the stick off, or free the component, from inside any of
// its notifications; whatever the poll queued after it is dropped.
TEST_F(JoystickexSdlTest, HandlerThatDeactivatesOrDestroysInsideANotification)
{
    enum class Act { Deactivate, Destroy };
    enum class Where { Lost, Found, Move, Button };
    struct Case {
        const char* name;
        Where where;
        Act act;
    };
    const Case cases[] = {
        {"deactivate on lost", Where::Lost, Act::Deactivate},
        {"destroy on lost", Where::Lost, Act::Destroy},
        {"deactivate on found", Where::Found, Act::Deactivate},
        {"destroy on found", Where::Found, Act::Destroy},
        {"destroy on move", Where::Move, Act::Destroy},
        {"destroy on button", Where::Button, Act::Destroy},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cases that destroy leave no component behind, so the next one builds its own with the
        // polling and file settings of SetUp.
        if (!j) {
            j = std::make_unique<TJoystickex>(nullptr, loop, nullptr, dir / "kelmaris");
            j->SetCalAutoLoad(false);
            j->SetCalAutoSave(false);
            j->SetPolling(true);
        }
        stick = std::make_unique<VirtualStick>(3, 4);
        events.clear();
        // The first poll only tells where the stick stands.
        bool armed = false;
        // Until armed is set, this just records, so the reports of the first poll do not trigger
        // the action. The closure belongs to the test and stays valid after it has freed the
        // component.
        const auto act = [this, &c, &armed](const char* what) {
            events.push_back(what);
            if (!armed)
                return;
            if (c.act == Act::Deactivate)
                j->Deactivate();
            else
                j.reset();
        };
        j->OnJoystickLost = [&](TObject*) {
            if (c.where == Where::Lost)
                act("lost");
            else
                events.push_back("lost");
        };
        j->OnJoystickFound = [&](TObject*) {
            if (c.where == Where::Found)
                act("found");
            else
                events.push_back("found");
        };
        j->JoyMove = [&](TObject*, std::int32_t, std::int32_t, std::uint16_t, bool) {
            if (c.where == Where::Move)
                act("move");
            else
                events.push_back("move");
        };
        j->JoyZMove = [&](TObject*, std::int32_t, std::uint16_t, bool) { events.push_back("z"); };
        j->OnButton1_Change = [&](TObject*, bool, std::int32_t, std::int32_t) {
            if (c.where == Where::Button)
                act("button1");
            else
                events.push_back("button1");
        };
        j->OnButton2_Change = [&](TObject*, bool, std::int32_t, std::int32_t) { events.push_back("button2"); };
        ASSERT_TRUE(j->Activate());
        loop.Advance(50);
        armed = true;
        events.clear();
        switch (c.where) {
        case Where::Lost:
            stick.reset();
            loop.Advance(50);
            EXPECT_EQ(events, (Events{"lost"}));
            // The returning stick would raise found and new reports if any polling had survived
            // the handler.
            stick = std::make_unique<VirtualStick>(3, 4);
            loop.Advance(500);
            EXPECT_EQ(events, (Events{"lost"})) << "nothing after the handler switched off";
            break;
        // The lost event on the way is merely recorded. Found is the one that acts, with the move
        // and Z of the same poll still waiting behind it.
        case Where::Found:
            stick.reset();
            loop.Advance(50);
            stick = std::make_unique<VirtualStick>(3, 4);
            loop.Advance(500);
            EXPECT_EQ(events, (Events{"lost", "found"})) << "the reports queued with found are dropped";
            break;
        case Where::Move:
            // Pressing a button makes the poll report a move and then button 1. The move handler
            // frees the component, so the button event never comes.
            stick->Button(0, true);
            loop.Advance(500);
            EXPECT_EQ(events, (Events{"move"}));
            break;
        case Where::Button:
            // Both buttons change in one poll. The move is recorded as usual, then the handler of
            // button 1 frees the component before button 2 has its turn.
            stick->Button(0, true);
            stick->Button(1, true);
            loop.Advance(500);
            EXPECT_EQ(events, (Events{"move", "button1"})) << "button 2 changed in the same message";
            break;
        }
        // Reached with a component in the deactivate cases.
        if (j) {
            EXPECT_FALSE(j->Active());
            if (!stick)
                stick = std::make_unique<VirtualStick>(3, 4);
            events.clear();
            // armed is still true, but these cases act on lost or found, so the move of the first
            // poll does not switch the stick off again.
            ASSERT_TRUE(j->Activate()) << "the stick can be switched on again";
            loop.Advance(50);
            EXPECT_FALSE(events.empty());
            // The handlers refer to act, c and armed of this round, so polling has to end before
            // they go out of scope. The next round assigns new handlers before it activates.
            j->Deactivate();
        }
    }
}

TEST_F(JoystickexSdlTest, ReleasedWhileAwayThenSwitchedOnAgain)
{
    j->OnJoystickLost = [this](TObject*) { events.push_back("lost"); };
    j->OnJoystickFound = [this](TObject*) { events.push_back("found"); };
    ASSERT_TRUE(j->Activate());
    ASSERT_TRUE(j->CalibrateCenter());
    stick.reset();
    loop.Advance(50);
    EXPECT_EQ(events, (Events{"lost"}));
    events.clear();
    // Releases the capture while its stick is away, so nothing is left waiting for the stick to
    // return.
    j->Deactivate();
    EXPECT_FALSE(j->Active());
    EXPECT_FALSE(j->Activate()) << "no stick to capture";
    EXPECT_FALSE(j->Active());
    stick = std::make_unique<VirtualStick>(3, 4);
    loop.Advance(500);
    EXPECT_TRUE(events.empty()) << "released: the stick that came back is not reported";
    ASSERT_TRUE(j->Activate());
    EXPECT_TRUE(j->StickPresent());
    EXPECT_EQ(Move(65535, 32767).front(), "move 400 0 0") << "no found: a new capture starts with its stick";
    EXPECT_TRUE(j->CalibrateCenter());
    // The earlier loss must not linger: both kinds of calibration are accepted again in the new
    // capture.
    ASSERT_TRUE(j->StartCalibrateRange());
    j->StopCalibrateRange();
}

TEST_F(JoystickexSdlTest, GamePadWithBothTriggersPressedRestsZInTheMiddle)
{
    // The stick is unplugged first, so that it does not compete with the pad for the first port.
    stick.reset();
    VirtualPad pad;
    j->SetGamePort(joystick::Gameport1);
    ASSERT_TRUE(j->Activate());
    ASSERT_TRUE(j->CalibrateCenter());
    // The first poll reports the resting position, which is not of interest here.
    loop.Advance(50);
    events.clear();
    pad.Triggers(32767, 0);
    loop.Advance(50);
    EXPECT_EQ(events, (Events{"move 0 0 0", "z 100"}));
    events.clear();
    pad.Triggers(32767, 32767);
    loop.Advance(50);
    EXPECT_EQ(events, (Events{"move 0 0 0", "z 50"})) << "both pressed: they cancel";
    events.clear();
    // The triggers work against each other around the middle: the first is half pressed and the
    // second fully, so Z lies halfway between 50 and 0, at 25.
    pad.Triggers(16384, 32767);
    loop.Advance(50);
    EXPECT_EQ(events, (Events{"move 0 0 0", "z 25"}));
}

TEST_F(JoystickexSdlTest, DeactivatingInsideAHandlerStopsTheRestOfThePoll)
{
    ASSERT_TRUE(j->Activate());
    j->JoyMove = [this](TObject*, std::int32_t, std::int32_t, std::uint16_t, bool) {
        events.push_back("move");
        j->Deactivate();
    };
    // Without the handler's Deactivate, this first poll would go on to report Z and button 1.
    stick->Button(0, true);
    EXPECT_EQ(Move(32767, 32767), (Events{"move"})) << "the queued Z and button messages are dropped";
    loop.Advance(500);
    EXPECT_TRUE(events.empty());
}

TEST_F(JoystickexSdlTest, GamePadStickTriggersAndFaceButtons)
{
    stick.reset();
    VirtualPad pad;
    j->SetGamePort(joystick::Gameport1);  // the pad's extents become the limits
    ASSERT_TRUE(j->Activate());
    ASSERT_TRUE(j->CalibrateCenter());
    loop.Advance(50);
    EXPECT_EQ(events, (Events{"move 0 0 0", "z 50"})) << "Z rests in the middle of its scale";
    events.clear();

    pad.Left(0, 65535);
    // The right stick goes to the opposite corner, to show that X and Y follow the left one.
    pad.Right(65535, 0);
    pad.Triggers(32767, 0);
    pad.Press(VirtualPad::West, true);
    loop.Advance(50);
    // West is button 3, bit 2 of the status, hence the 4. The first trigger alone takes Z to its
    // upper end.
    EXPECT_EQ(events, (Events{"move -400 300 4", "z 100", "button3 down"}));
    events.clear();

    pad.Triggers(0, 32767);
    pad.Press(VirtualPad::West, false);
    pad.Press(VirtualPad::South, true);
    loop.Advance(50);
    // One button goes down and another up in the same poll, and they still come in order of their
    // numbers. The left stick has not moved, so its position is repeated with the new status 1.
    EXPECT_EQ(events, (Events{"move -400 300 1", "z 0", "button1 down", "button3 up"}));
}

// Changing the port ends the running capture. With no device on the second port there are no
// extents to take, so the right limit falls to 0 and does not keep the first stick's 65535.
TEST_F(JoystickexSdlTest, SecondPortWithoutAStickCannotBeActivated)
{
    ASSERT_TRUE(j->Activate());
    j->SetGamePort(joystick::Gameport2);
    EXPECT_FALSE(j->Active());
    EXPECT_EQ(j->MaxrightDownx(), 0);
    loop.Advance(500);
    EXPECT_TRUE(events.empty()) << "port 1 was released";
}

} // namespace
