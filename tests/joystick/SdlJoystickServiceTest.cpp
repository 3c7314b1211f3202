/*
 * Runs SdlJoystickService against virtual SDL sticks and a hand-driven loop, so polls happen only
 * when a test advances the time. A capture ties a port to a window; on each period the service
 * reads the stick and posts reports, which the window's handler turns into text lines in
 * `messages`. Tests change the stick, advance the loop by a period and compare what Take hands
 * over, which also empties the list for the next step. Ports count from 0 in calls and in lost and
 * found lines, but from 1 in the other lines.
 */
#include "platform/joystick/SdlJoystickService.h"

#include "platform/ui/ManualUiLoop.h"

#include "tests/support/VirtualStick.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using platform::JoystickCaps;
using platform::JoystickPosition;
using platform::JoystickReport;
using platform::JoystickWindow;
using platform::SdlJoystickService;
using Messages = std::vector<std::string>;

namespace {

// A report as a line: what it is and on which port, the buttons (with the
// changed ones in bits 8-11 of a button report) and the position (X and Y, or
// Z alone for a Z report).
std::string Format(const JoystickReport& r)
{
    // Indexed by the report kind, so the order here must follow the order of the enumerators in
    // JoystickReport.
    const char* const names[] = {"move", "z", "down", "up", "lost", "found"};
    char text[96];
    if (r.What == JoystickReport::Lost || r.What == JoystickReport::Found) {
        std::snprintf(text, sizeof text, "%s %u", names[r.What], r.Id);
        return text;
    }
    const JoystickPosition& p = r.Position;
    // State 0x5 with changed bits 0x5 gives 0x505. The %#x format prints a zero without its
    // prefix, which is why lines with no button read "move1 0 ...".
    const unsigned buttons = p.wButtons | (r.Changed << 8);
    if (r.What == JoystickReport::ZMove)
        std::snprintf(text, sizeof text, "%s%u %#x %u", names[r.What], r.Id + 1, buttons, p.wZpos);
    else
        std::snprintf(text, sizeof text, "%s%u %#x %u %u", names[r.What], r.Id + 1, buttons, p.wXpos, p.wYpos);
    return text;
}

class SdlJoystickServiceTest : public WithVirtualSticks<> {
protected:
    // Everything posted for the window since the last call.
    Messages Take()
    {
        Messages m;
        m.swap(messages);
        return m;
    }

    // Members are destroyed in reverse order, so the service goes first, while the loop, the
    // window and the lists its callbacks write to still exist. Keep `service` last.
    platform::ManualUiLoop loop;
    Messages messages;
    std::function<void()> onMessage;
    // The line is stored before onMessage runs, so a handler that releases or renews the capture
    // still leaves a record of the message that triggered it.
    JoystickWindow window{[this](const JoystickReport& r) {
        messages.push_back(Format(r));
        if (onMessage)
            onMessage();
    }};
    std::vector<std::vector<std::string>> spawned;
    // The second argument stands in for starting a process: it records the command line and
    // answers -1, so no program is launched by a test.
    std::unique_ptr<SdlJoystickService> service =
        std::make_unique<SdlJoystickService>(loop, [this](const std::vector<std::string>& argv) {
            spawned.push_back(argv);
            return -1;
        });
};

TEST_F(SdlJoystickServiceTest, CapabilitiesInDeviceUnits)
{
    // SDL axes are signed 16-bit values, while the service speaks of 0..65535; an axis at rest
    // therefore reads 32768 in the tests below. Ports follow the order in which the sticks were
    // plugged in.
    VirtualStick first(3, 6);
    VirtualStick second(2, 2);
    JoystickCaps caps;
    ASSERT_TRUE(service->GetDevCaps(0, caps));
    EXPECT_EQ(caps.wXmin, 0u);
    EXPECT_EQ(caps.wXmax, 65535u);
    EXPECT_EQ(caps.wYmin, 0u);
    EXPECT_EQ(caps.wYmax, 65535u);
    EXPECT_EQ(caps.wZmin, 0u);
    EXPECT_EQ(caps.wZmax, 65535u);
    EXPECT_EQ(caps.wNumButtons, 6u);
    ASSERT_TRUE(service->GetDevCaps(1, caps));
    EXPECT_EQ(caps.wXmax, 65535u);
    EXPECT_EQ(caps.wZmax, 0u) << "no third axis";
    EXPECT_EQ(caps.wNumButtons, 2u);
    // A failed query must not write to the caller's record, so a recognisable 7 is put in first.
    JoystickCaps untouched;
    untouched.wXmax = 7;
    EXPECT_FALSE(service->GetDevCaps(2, untouched));
    EXPECT_EQ(untouched.wXmax, 7u);
}

TEST_F(SdlJoystickServiceTest, PositionIsReadInDeviceUnits)
{
    VirtualStick stick(3, 4);
    stick.Axis(0, 0);
    stick.Axis(1, 65535);
    stick.Axis(2, 1234);
    // Button n sets bit n: buttons 0 and 2 give 0x1 + 0x4 = 0x5. No capture is needed to read a
    // position.
    stick.Button(0, true);
    stick.Button(2, true);
    JoystickPosition p;
    ASSERT_TRUE(service->GetPos(0, p));
    EXPECT_EQ(p.wXpos, 0u);
    EXPECT_EQ(p.wYpos, 65535u);
    EXPECT_EQ(p.wZpos, 1234u);
    EXPECT_EQ(p.wButtons, 0x5u);
    EXPECT_FALSE(service->GetPos(1, p));
}

TEST_F(SdlJoystickServiceTest, CaptureNeedsAStickOnThePort)
{
    VirtualStick stick(2, 2);
    EXPECT_FALSE(service->SetCapture(window.Handle(), 1, 50, false));
    EXPECT_FALSE(service->SetCapture(window.Handle(), 2, 50, false));
    EXPECT_TRUE(service->SetCapture(window.Handle(), 0, 50, false));
}

TEST_F(SdlJoystickServiceTest, PollingReportsEveryPeriod)
{
    VirtualStick stick(2, 2);
    stick.Axis(0, 1000);
    stick.Axis(1, 2000);
    ASSERT_TRUE(service->SetCapture(window.Handle(), 0, 50, false));
    // The capture itself reports nothing; the first poll comes one full period later. Advancing by
    // 49 and then 1 pins the period to the millisecond.
    loop.Advance(49);
    EXPECT_TRUE(Take().empty());
    loop.Advance(1);
    EXPECT_EQ(Take(), (Messages{"move1 0 1000 2000"}));
    loop.Advance(100);
    EXPECT_EQ(Take(), (Messages{"move1 0 1000 2000", "move1 0 1000 2000"})) << "also without movement";
    stick.Axis(0, 1001);
    loop.Advance(50);
    EXPECT_EQ(Take(), (Messages{"move1 0 1001 2000"}));
}

TEST_F(SdlJoystickServiceTest, ChangedOnlyReportsMovesBeyondTheThreshold)
{
    VirtualStick stick(2, 2);
    stick.Axis(0, 50);
    stick.Axis(1, 60);
    service->SetThreshold(0, 100);
    ASSERT_TRUE(service->SetCapture(window.Handle(), 0, 50, true));
    loop.Advance(50);
    EXPECT_EQ(Take(), (Messages{"move1 0 50 60"})) << "the first poll tells where the stick stands";
    loop.Advance(200);
    EXPECT_TRUE(Take().empty());

    struct Step {
        std::uint32_t x, y;
        Messages expected;
    };
    // Each axis is compared on its own with the last reported position. After 151 is reported, 211
    // is 60 away and stays silent, then 271 is 120 away and is told; measured from the poll at 211
    // it would be only 60 and be missed.
    const Step steps[] = {
        {150, 60, {}},                        // exactly the threshold: not more
        {151, 60, {"move1 0 151 60"}},        // beyond it
        {151, 161, {"move1 0 151 161"}},      // Y alone
        {211, 161, {}},                       // measured from the last report,
        {271, 161, {"move1 0 271 161"}},      // not from the last poll
    };
    for (const Step& s : steps) {
        stick.Axis(0, s.x);
        stick.Axis(1, s.y);
        loop.Advance(50);
        EXPECT_EQ(Take(), s.expected) << s.x << "/" << s.y;
    }
    // With a threshold of 0 the single unit from 271 to 272 is enough, and no new capture is
    // needed for it to count.
    service->SetThreshold(0, 0);
    stick.Axis(0, 272);
    loop.Advance(50);
    EXPECT_EQ(Take(), (Messages{"move1 0 272 161"})) << "a new threshold applies at once";
}

TEST_F(SdlJoystickServiceTest, ZIsReportedWhenItChangesBeyondTheThreshold)
{
    VirtualStick stick(3, 2);
    stick.Axis(0, 10);
    stick.Axis(1, 20);
    stick.Axis(2, 5000);
    service->SetThreshold(0, 10);
    ASSERT_TRUE(service->SetCapture(window.Handle(), 0, 50, true));
    loop.Advance(50);
    EXPECT_EQ(Take(), (Messages{"move1 0 10 20", "z1 0 5000"}));
    // 5010 is exactly 10 away from the reported 5000 and so not beyond the threshold. 4989 is 11
    // away, which shows that the distance counts in both directions.
    stick.Axis(2, 5010);
    loop.Advance(50);
    EXPECT_TRUE(Take().empty());
    stick.Axis(2, 4989);
    loop.Advance(50);
    EXPECT_EQ(Take(), (Messages{"z1 0 4989"})) << "Z alone moved: no move message";
}

TEST_F(SdlJoystickServiceTest, ButtonMessagesCarryStateAndChangedBits)
{
    VirtualStick stick(2, 6);
    stick.Axis(0, 7);
    stick.Axis(1, 9);
    ASSERT_TRUE(service->SetCapture(window.Handle(), 0, 50, true));
    loop.Advance(50);
    // Drops the position report of the first poll, so that what follows comes from the buttons
    // alone.
    Take();
    stick.Button(2, true);
    stick.Button(0, true);
    loop.Advance(50);
    EXPECT_EQ(Take(), (Messages{"down1 0x505 7 9"})) << "buttons 3 and 1 in one message";
    stick.Button(0, false);
    stick.Button(1, true);
    loop.Advance(50);
    // The state went from 0x5 to 0x6: bit 1 was pressed and bit 0 released between two polls. Both
    // messages carry the new state 0x6 and differ in the changed bits, and the press is told
    // before the release.
    EXPECT_EQ(Take(), (Messages{"down1 0x206 7 9", "up1 0x106 7 9"}));
    // The changed bits have room for four buttons, bits 8-11. Button index 4 falls outside them,
    // so a press of it causes no message.
    stick.Button(4, true);
    loop.Advance(50);
    EXPECT_TRUE(Take().empty()) << "a fifth button cannot be told";
}

TEST_F(SdlJoystickServiceTest, ButtonsHeldWhenCapturedAreReportedByTheFirstPoll)
{
    VirtualStick stick(2, 4);
    stick.Button(3, true);
    ASSERT_TRUE(service->SetCapture(window.Handle(), 0, 50, true));
    loop.Advance(50);
    // A new capture compares with no buttons held, so one that is already down counts as pressed.
    // The move line carries the state 0x8 as well.
    EXPECT_EQ(Take(), (Messages{"move1 0x8 32768 32768", "down1 0x808 32768 32768"}));
}

TEST_F(SdlJoystickServiceTest, SecondPortReportsTheSecondStick)
{
    VirtualStick first(3, 2);
    VirtualStick second(3, 2);
    first.Axis(0, 1);
    second.Axis(0, 2);
    second.Axis(1, 3);
    second.Axis(2, 4);
    second.Button(1, true);
    ASSERT_TRUE(service->SetCapture(window.Handle(), 1, 50, true));
    loop.Advance(50);
    // One poll posts its reports in a fixed order: move, then Z, then buttons.
    EXPECT_EQ(Take(), (Messages{"move2 0x2 2 3", "z2 0x2 4", "down2 0x202 2 3"}));
    second.Button(1, false);
    loop.Advance(50);
    EXPECT_EQ(Take(), (Messages{"up2 0x200 2 3"}));
}

TEST_F(SdlJoystickServiceTest, ReleaseDropsMessagesAlreadyQueued)
{
    VirtualStick stick(3, 2);
    stick.Button(0, true);
    ASSERT_TRUE(service->SetCapture(window.Handle(), 0, 50, false));
    // The first poll queues a move, a Z move and a button message; the
    // handler of the first releases the stick.
    onMessage = [this] { service->ReleaseCapture(0); };
    loop.Advance(50);
    EXPECT_EQ(Take(), (Messages{"move1 0x1 32768 32768"}));
    // Ten more periods pass without a line, so the release stopped the polling as well as dropping
    // the Z and button reports that were still queued.
    loop.Advance(500);
    EXPECT_TRUE(Take().empty());
}

TEST_F(SdlJoystickServiceTest, RecaptureDropsTheMessagesOfTheOldCapture)
{
    VirtualStick stick(3, 2);
    ASSERT_TRUE(service->SetCapture(window.Handle(), 0, 50, false));
    onMessage = [this] {
        onMessage = nullptr;
        EXPECT_TRUE(service->SetCapture(window.Handle(), 0, 100, false));
    };
    // The handler captures the same port again for the same window during delivery. The Z report
    // still queued from the old capture must not arrive, although window and port match, so a
    // queued message has to belong to the current capture and not just to the port.
    loop.Advance(50);
    EXPECT_EQ(Take(), (Messages{"move1 0 32768 32768"}));
    loop.Advance(99);
    EXPECT_TRUE(Take().empty()) << "the new period counts from the new capture";
    loop.Advance(1);
    EXPECT_EQ(Take(), (Messages{"move1 0 32768 32768", "z1 0 32768"}));
}

TEST_F(SdlJoystickServiceTest, AStickCapturedToAnotherWindowIsRefused)
{
    VirtualStick stick(2, 2);
    JoystickWindow other([](const JoystickReport&) {});
    ASSERT_TRUE(service->SetCapture(window.Handle(), 0, 50, false));
    // The refusal depends on the window: the same window may capture its port again, another one
    // has to wait for the release.
    EXPECT_FALSE(service->SetCapture(other.Handle(), 0, 50, false));
    loop.Advance(50);
    EXPECT_EQ(Take().size(), 1u) << "the first capture goes on";
    service->ReleaseCapture(0);
    EXPECT_TRUE(service->SetCapture(other.Handle(), 0, 50, false));
}

// While its stick is away a capture still holds its port: another window is
// refused, and the capture goes on when the stick is back.
TEST_F(SdlJoystickServiceTest, ACaptureWaitingForItsStickKeepsThePort)
{
    auto stick = std::make_unique<VirtualStick>(2, 2);
    JoystickWindow other([](const JoystickReport&) {});
    ASSERT_TRUE(service->SetCapture(window.Handle(), 0, 50, false));
    loop.Advance(50);
    stick.reset();
    loop.Advance(50);
    EXPECT_EQ(Take(), (Messages{"move1 0 32768 32768", "lost 0"}));
    EXPECT_FALSE(service->SetCapture(other.Handle(), 0, 50, false)) << "no stick, and the port is captured";
    // The stick is back but no poll has run yet, so the waiting capture has not picked it up. The
    // port must be refused all the same, or the other window could take the stick first.
    VirtualStick again(2, 2);
    EXPECT_FALSE(service->SetCapture(other.Handle(), 0, 50, false)) << "a stick plugged in: still captured";
    loop.Advance(50);
    EXPECT_EQ(Take(), (Messages{"found 0", "move1 0 32768 32768"}));
}

TEST_F(SdlJoystickServiceTest, MessagesForADestroyedWindowAreDropped)
{
    VirtualStick stick(2, 2);
    int delivered = 0;
    auto doomed = std::make_unique<JoystickWindow>([&](const JoystickReport&) { ++delivered; });
    ASSERT_TRUE(service->SetCapture(doomed->Handle(), 0, 50, false));
    loop.Advance(50);
    EXPECT_EQ(delivered, 1);
    // The window goes away without releasing its capture. The service has to notice this by
    // itself, stop delivering and free the port for the next window.
    doomed.reset();
    loop.Advance(500);
    EXPECT_EQ(delivered, 1);
    EXPECT_TRUE(service->SetCapture(window.Handle(), 0, 50, false)) << "the stick is free again";
}

TEST_F(SdlJoystickServiceTest, UnpluggedStickIsLostAndFoundOnItsPortWithoutCapturingAgain)
{
    auto stick = std::make_unique<VirtualStick>(2, 2);
    ASSERT_TRUE(service->SetCapture(window.Handle(), 0, 50, false));
    loop.Advance(50);
    EXPECT_EQ(Take().size(), 1u);
    stick.reset();
    loop.Advance(50);
    EXPECT_EQ(Take(), (Messages{"lost 0"}));
    loop.Advance(500);
    EXPECT_TRUE(Take().empty()) << "told once, then silent";
    JoystickPosition p;
    EXPECT_FALSE(service->GetPos(0, p));

    // The capture survives the absence: the next poll tells of the return and, in the same round,
    // the position of the stick.
    VirtualStick again(2, 2);
    again.Axis(0, 5);
    loop.Advance(50);
    EXPECT_EQ(Take(), (Messages{"found 0", "move1 0 5 32768"})) << "the capture goes on by itself";
    loop.Advance(50);
    EXPECT_EQ(Take(), (Messages{"move1 0 5 32768"}));
}

TEST_F(SdlJoystickServiceTest, StickReplacedBetweenTwoPollsIsLostAndFoundAtOnce)
{
    auto stick = std::make_unique<VirtualStick>(3, 4);
    stick->Button(0, true);
    ASSERT_TRUE(service->SetCapture(window.Handle(), 0, 50, true));
    loop.Advance(50);
    EXPECT_EQ(Take(), (Messages{"move1 0x1 32768 32768", "z1 0x1 32768", "down1 0x101 32768 32768"}));

    // The user-interface thread was busy while the stick was swapped.
    stick = std::make_unique<VirtualStick>(2, 4);
    // The assignment above builds the new stick before it destroys the old one, so both are
    // attached for a moment. No poll runs in between; the next one finds only the new stick, which
    // was not there at the last poll and so counts as plugged in.
    stick->Axis(0, 9);
    stick->Button(1, true);
    loop.Advance(50);
    // The window was last told state 0x1 and the new stick holds 0x2, so bit 1 is reported as
    // pressed and bit 0 as released. Starting from an empty state would leave the window believing
    // that button 1 is still down.
    EXPECT_EQ(Take(), (Messages{"lost 0", "found 0", "move1 0x2 9 32768", "down1 0x202 9 32768",
                                "up1 0x102 9 32768"}))
        << "a new stick tells where it stands; buttons are compared with what the window was told; no Z now";
}

TEST_F(SdlJoystickServiceTest, AStickMovingUpToThePortIsNotTakenOver)
{
    auto first = std::make_unique<VirtualStick>(2, 2);
    auto second = std::make_unique<VirtualStick>(2, 2);
    second->Axis(0, 7);
    ASSERT_TRUE(service->SetCapture(window.Handle(), 0, 50, true));
    loop.Advance(50);
    Take();
    // With the first stick gone, the second moves up in SDL's list to the captured position.
    // Taking it over would make the window follow a stick it did not choose.
    first.reset();
    loop.Advance(500);
    EXPECT_EQ(Take(), (Messages{"lost 0"})) << "the second stick was already there: not plugged in on this port";

    // The second stick is removed so that the third stands first in the list and can be found as a
    // new stick on port 0.
    second.reset();
    VirtualStick third(2, 2);
    third.Axis(0, 3);
    loop.Advance(50);
    EXPECT_EQ(Take(), (Messages{"found 0", "move1 0 3 32768"}));
}

// The first stick is pulled out and plugged in again: SDL now lists the
// captured second stick first and the returning one second. The position of
// port 2 is still the stick its capture reports, not the one that took its
// place in SDL's list.
TEST_F(SdlJoystickServiceTest, PositionOfACapturedPortIsItsCapturedStick)
{
    auto first = std::make_unique<VirtualStick>(2, 2);
    VirtualStick second(2, 2);
    second.Axis(0, 2222);
    ASSERT_TRUE(service->SetCapture(window.Handle(), 1, 50, true));
    loop.Advance(50);
    EXPECT_EQ(Take(), (Messages{"move2 0 2222 32768"}));
    // The reset has to come first: the stick must be unplugged before its replacement is plugged
    // in, so that the captured stick moves to the front of the list.
    first.reset();
    first = std::make_unique<VirtualStick>(2, 2);
    first->Axis(0, 1111);
    loop.Advance(50);
    EXPECT_TRUE(Take().empty()) << "the capture keeps its stick";
    JoystickPosition p;
    ASSERT_TRUE(service->GetPos(1, p));
    EXPECT_EQ(p.wXpos, 2222u) << "the stick port 2 reports";
    second.Axis(0, 3333);
    loop.Advance(50);
    EXPECT_EQ(Take(), (Messages{"move2 0 3333 32768"}));

    // Port 1 captured (the second stick now), its stick pulled out: the
    // stick that moves up in SDL's list is not port 1's position.
    service->ReleaseCapture(1);
    ASSERT_TRUE(service->SetCapture(window.Handle(), 0, 50, true));
    // No poll runs before the next call, so GetPos has to check the captured stick itself instead
    // of answering from the last poll.
    second.Unplug();
    EXPECT_FALSE(service->GetPos(0, p)) << "the captured stick is away";
}

TEST_F(SdlJoystickServiceTest, ReleasedCaptureDoesNotWaitForItsStick)
{
    auto stick = std::make_unique<VirtualStick>(2, 2);
    ASSERT_TRUE(service->SetCapture(window.Handle(), 0, 50, false));
    loop.Advance(50);
    stick.reset();
    loop.Advance(50);
    EXPECT_EQ(Take(), (Messages{"move1 0 32768 32768", "lost 0"}));
    // The capture is waiting for its stick at this point; releasing it must end the wait too, or
    // the stick plugged in next would produce a found line.
    service->ReleaseCapture(0);
    VirtualStick again(2, 2);
    loop.Advance(500);
    EXPECT_TRUE(Take().empty());
}

TEST_F(SdlJoystickServiceTest, GamePadIsReadThroughItsControllerMapping)
{
    VirtualPad pad;
    JoystickCaps caps;
    ASSERT_TRUE(service->GetDevCaps(0, caps));
    EXPECT_EQ(caps.wXmax, 65535u);
    EXPECT_EQ(caps.wYmax, 65535u);
    EXPECT_EQ(caps.wZmin, 0u);
    EXPECT_EQ(caps.wZmax, 65535u);
    EXPECT_EQ(caps.wNumButtons, 6u) << "the buttons the mapping knows";

    using B = VirtualPad::Button;
    struct Case {
        const char* what;
        std::uint32_t leftX, leftY, rightX, rightY;
        Sint16 leftTrigger, rightTrigger;
        std::vector<B> pressed;
        JoystickPosition expected;  // X, Y, Z, buttons
    };
    // Z is 32768 plus the left trigger minus the right one. Left fully pressed gives 32768 + 32767
    // = 65535, half gives 49152, and right fully pressed gives 1, so the 0 of the capabilities is
    // not reached by the triggers.
    const Case cases[] = {
        {"at rest", 32768, 32768, 32768, 32768, 0, 0, {}, {32768, 32768, 32768, 0}},
        {"left stick is X and Y", 0, 65535, 32768, 32768, 0, 0, {}, {0, 65535, 32768, 0}},
        {"right stick is nothing", 32768, 32768, 0, 65535, 0, 0, {}, {32768, 32768, 32768, 0}},
        {"left trigger pushes Z up", 32768, 32768, 32768, 32768, 32767, 0, {}, {32768, 32768, 65535, 0}},
        {"half of it", 32768, 32768, 32768, 32768, 16384, 0, {}, {32768, 32768, 49152, 0}},
        {"right trigger pushes Z down", 32768, 32768, 32768, 32768, 0, 32767, {}, {32768, 32768, 1, 0}},
        {"both triggers cancel", 32768, 32768, 32768, 32768, 32767, 32767, {}, {32768, 32768, 32768, 0}},
        {"south is button 1", 32768, 32768, 32768, 32768, 0, 0, {B::South}, {32768, 32768, 32768, 0x1}},
        {"east is button 2", 32768, 32768, 32768, 32768, 0, 0, {B::East}, {32768, 32768, 32768, 0x2}},
        {"west is button 3", 32768, 32768, 32768, 32768, 0, 0, {B::West}, {32768, 32768, 32768, 0x4}},
        {"north is button 4", 32768, 32768, 32768, 32768, 0, 0, {B::North}, {32768, 32768, 32768, 0x8}},
        {"back and start are none", 32768, 32768, 32768, 32768, 0, 0, {B::Back, B::Start}, {32768, 32768, 32768, 0}},
    };
    for (const Case& c : cases) {
        pad.Left(c.leftX, c.leftY);
        pad.Right(c.rightX, c.rightY);
        pad.Triggers(c.leftTrigger, c.rightTrigger);
        // The same pad serves all cases, so the buttons of the case before are let go first.
        for (int b = 0; b < VirtualPad::Buttons; ++b)
            pad.Press(static_cast<B>(b), false);
        for (const B b : c.pressed)
            pad.Press(b, true);
        JoystickPosition p;
        ASSERT_TRUE(service->GetPos(0, p)) << c.what;
        EXPECT_EQ(p.wXpos, c.expected.wXpos) << c.what;
        EXPECT_EQ(p.wYpos, c.expected.wYpos) << c.what;
        EXPECT_EQ(p.wZpos, c.expected.wZpos) << c.what;
        EXPECT_EQ(p.wButtons, c.expected.wButtons) << c.what;
    }
}

TEST_F(SdlJoystickServiceTest, CapturedGamePadReportsItsTriggersAsZ)
{
    VirtualPad pad;
    ASSERT_TRUE(service->SetCapture(window.Handle(), 0, 50, true));
    loop.Advance(50);
    EXPECT_EQ(Take(), (Messages{"move1 0 32768 32768", "z1 0 32768"})) << "Z rests in the middle";
    pad.Triggers(32767, 0);
    // The right stick moves to its corner in the same step as the trigger; the missing move line
    // shows that it does not count as X or Y.
    pad.Right(0, 0);
    loop.Advance(50);
    EXPECT_EQ(Take(), (Messages{"z1 0 65535"}));
    pad.Press(VirtualPad::South, true);
    loop.Advance(50);
    EXPECT_EQ(Take(), (Messages{"down1 0x101 32768 32768"}));
}

TEST_F(SdlJoystickServiceTest, PeriodIsKeptWithinTheServicesRange)
{
    VirtualStick stick(2, 2);
    struct Case {
        int asked, used;
    };
    // Periods are held in 10..1000 ms: 0, -5 and 3 become 10, and 5000 becomes 1000. Nothing at
    // one millisecond less and one report at the exact time prove the value used.
    for (const Case c : {Case{50, 50}, Case{0, 10}, Case{-5, 10}, Case{3, 10}, Case{5000, 1000}}) {
        ASSERT_TRUE(service->SetCapture(window.Handle(), 0, c.asked, false));
        loop.Advance(c.used - 1);
        EXPECT_TRUE(Take().empty()) << c.asked;
        loop.Advance(1);
        EXPECT_EQ(Take().size(), 1u) << c.asked;
        service->ReleaseCapture(0);
    }
}

TEST_F(SdlJoystickServiceTest, SystemDialogStartsTheTesterWithAFixedCommandLine)
{
    service->ShowSystemDialog();
    service->ShowSystemDialog();
    // The command is an absolute path with no arguments. Each call starts the tester again, and
    // the -1 that the fixture answers to the first call does not prevent the second.
    EXPECT_EQ(spawned, (std::vector<std::vector<std::string>>{{"/usr/bin/jstest-gtk"}, {"/usr/bin/jstest-gtk"}}));
}

} // namespace
