#include "console/ConsoleModel.h"
#include "console/PortKeeper.h"
#include "motor/DifferentialDrive.h"
#include "platform/serial/LinuxSerialDevice.h"
#include "platform/serial/PortLink.h"
#include "platform/ui/ManualUiLoop.h"
#include "tools/board-sim/FrameDecoder.h"

#include "tests/support/ComDevice.h"
#include "tests/support/EnvironmentVariable.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

using boardsim::Frame;
using boardsim::FrameKind;
using console::TMotorMode;
using console::TSlider;

namespace {

// The window as the model and the keeper see it: sliders that run their
// handlers as the window's do, the chassis commands going to the drive,
// and the operator's lines kept.
class Window : public console::TConsoleView, public console::TChassisCommands {
public:
    explicit Window(motor::TDifferentialDrive& Drive) : drive_(Drive) {}

    void ShowSlider(TSlider Slider, int Position) override
    {
        positions[static_cast<int>(Slider)] = Position;
        if (Slider == TSlider::Move)
            model->MoveSliderChanged(Position);
        if (Slider == TSlider::Turn)
            model->TurnSliderChanged(Position);
    }
    void ToggleMotorMode(TMotorMode) override {}
    void ShowHeld(bool) override {}
    void LetGoOfSliders() override {}
    void Notice(const std::string& Text) override { notices.push_back(Text); }

    void SetForwardSpeed(double Speed) override { drive_.SetForwardSpeed(Speed); }
    void SetAngularSpeed(double Speed) override { drive_.SetAngularSpeed(Speed); }
    void SetHalted(bool Halted) override { drive_.SetHalted(Halted); }

    console::TConsoleModel* model = nullptr;
    int positions[4] = {};
    std::vector<std::string> notices;

private:
    motor::TDifferentialDrive& drive_;
};

// The keeper over a drive whose port finds COM1 and COM2 on the fake device,
// with the console's default chassis limits.
class PortKeeperTest : public testing::Test {
protected:
    PortKeeperTest()
    {
        window.model = &model;
        model.SetChassis(&window);
        model.MoveSpeedMin = 0.03;
        model.MoveSpeedMax = 0.3;
        model.RotateSpeedMin = 0.03;
        model.RotateSpeedMax = 0.3;
        drive.SetWheelDiameter(0.1);
        drive.WheelDistance = 0.34;
    }
    ~PortKeeperTest() override { model.SetChassis(nullptr); }

    // The frames that left the line between two of its byte counts.
    std::vector<Frame> Frames(std::size_t From, std::size_t To) const
    {
        const auto sent = device.Sent();
        To = std::min(To, sent.size());
        boardsim::FrameDecoder decoder;
        auto frames = decoder.Feed(std::span(sent).subspan(From, To - From));
        EXPECT_EQ(decoder.Errors(), 0u);
        EXPECT_EQ(decoder.Pending(), 0u) << "a frame cut short";
        return frames;
    }
    void Drain()
    {
        ASSERT_TRUE(loop.PumpUntil([&] { return drive.Port->OutQueCount() == 0; }));
    }
    // Driving: forward and turning, so that both wheels turn.
    void Drive()
    {
        window.ShowSlider(TSlider::Move, 100);
        window.ShowSlider(TSlider::Turn, 30);
        loop.Advance(40);
        Drain();
        ASSERT_NE(drive.Motor1->StepPeriod, 0);
        ASSERT_NE(drive.Motor2->StepPeriod, 0);
    }

    platform::ManualUiLoop loop;
    FakeSerialDevice device;
    std::set<int> existingComs{1, 2};
    std::vector<ComOpening> openings;
    motor::TDifferentialDrive drive{loop, [this] { return std::make_unique<ComDevice>(device, existingComs, openings); }};
    Window window{drive};
    console::TConsoleModel model{window};
    console::TPortKeeper keeper{drive, model, window};
};

const Frame kStop1{FrameKind::StepPeriod, 0, 0};
const Frame kStop2{FrameKind::StepPeriod, 1, 0};

} // namespace

// However the port is let go of, the board it leaves gets both stops last
// (before the rate frame, at the rate it still hears), and the board taken
// up gets both stops first, then the hold in force; the sliders are at rest.
TEST_F(PortKeeperTest, APortIsLetGoOfStandingAndTakenUpStanding)
{
    struct Case {
        const char* name;
        std::function<void()> change;
        std::vector<Frame> lastBeforeClose;
    };
    const Case cases[] = {
        {"another COM", [&] { keeper.SwitchTo(drive.Port->ComNumber() == 1 ? 2 : 1); }, {kStop1, kStop2}},
        {"the same COM", [&] { keeper.SwitchTo(drive.Port->ComNumber()); }, {kStop1, kStop2}},
        {"a line rate", [&] { ASSERT_TRUE(keeper.ChangeLineRate(drive.Port->Baud() == 9600 ? 19200 : 9600)); },
         {kStop1, kStop2, {FrameKind::LineRate, -1, 0}}},
    };
    ASSERT_TRUE(drive.Port->Open());
    for (const Case& c : cases) {
        for (const bool held : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (held ? ", held" : ", running"));
            if (held != model.Held())
                model.ToggleHold();
            Drive();
            const std::size_t openingsBefore = openings.size();
            c.change();
            ASSERT_EQ(openings.size(), openingsBefore + 1) << "closed and opened again";
            const ComOpening left = openings[openingsBefore - 1];
            auto before = Frames(left.from, left.to);
            ASSERT_GE(before.size(), c.lastBeforeClose.size());
            before.erase(before.begin(), before.end() - static_cast<long>(c.lastBeforeClose.size()));
            if (c.lastBeforeClose.back().kind == FrameKind::LineRate)
                before.back().value = 0;  // whichever rate: it comes after the stops
            EXPECT_EQ(before, c.lastBeforeClose);

            loop.Advance(100);
            Drain();
            const auto after = Frames(openings.back().from, SIZE_MAX);
            ASSERT_GE(after.size(), 3u);
            EXPECT_EQ(std::vector<Frame>(after.begin(), after.begin() + 3),
                      (std::vector<Frame>{kStop1, kStop2, {FrameKind::Running, -1, held ? 0 : 1}}));
            for (const Frame& f : after)
                EXPECT_FALSE(f.kind == FrameKind::StepPeriod && f.value != 0) << "a period on the port taken up";
            EXPECT_EQ(window.positions[static_cast<int>(TSlider::Move)], 0);
            EXPECT_EQ(window.positions[static_cast<int>(TSlider::Turn)], 0);
            EXPECT_EQ(model.Held(), held) << "the hold stays";
        }
    }
}

// A rate that the port or the board's frame could not follow is refused
// before anything reaches the board, with the reason told once.
TEST_F(PortKeeperTest, ARateEitherEndCouldNotFollowIsRefusedWithItsReasonOnce)
{
    struct Case {
        int rate;
        const char* reason;
    };
    const Case cases[] = {
        {28800, "the serial port cannot be set to it"},
        {76800, "at most 65535 bit/s"},
        {1000000, "cannot be set to it, and the line-rate frame carries at most 65535"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        Drain();
        window.notices.clear();
        const std::size_t sent = device.Sent().size();
        const std::size_t openingsBefore = openings.size();
        EXPECT_FALSE(keeper.ChangeLineRate(c.rate));
        EXPECT_FALSE(keeper.ChangeLineRate(c.rate)) << "chosen again";
        const std::string& problem = keeper.LineRateProblem();
        EXPECT_NE(problem.find(std::to_string(c.rate) + " Bd refused"), std::string::npos) << problem;
        EXPECT_NE(problem.find(c.reason), std::string::npos) << problem;
        EXPECT_NE(problem.find("stays at 9600 Bd"), std::string::npos) << problem;
        EXPECT_EQ(window.notices, std::vector<std::string>{problem}) << "told once";
        EXPECT_EQ(drive.Port->Baud(), 9600);
        EXPECT_EQ(openings.size(), openingsBefore);
        EXPECT_EQ(drive.Port->OutQueCount(), 0);
        EXPECT_EQ(device.Sent().size(), sent);
    }
    // A rate taken clears the reason.
    EXPECT_TRUE(keeper.ChangeLineRate(19200));
    EXPECT_EQ(keeper.LineRateProblem(), "");
}

// Why the port is closed is on the status tooltip while it lasts, and told
// once for each new reason.
TEST_F(PortKeeperTest, WhyThePortIsClosedIsToldOncePerReason)
{
    keeper.Watch();
    EXPECT_TRUE(keeper.LineOpen());
    EXPECT_EQ(keeper.StatusTip(), "");
    window.notices.clear();

    keeper.SwitchTo(5);  // there is no COM5
    EXPECT_FALSE(keeper.LineOpen());
    for (int i = 0; i < 3; ++i)
        keeper.Watch();
    ASSERT_EQ(window.notices.size(), 1u);
    EXPECT_EQ(keeper.StatusTip(), window.notices[0]);
    EXPECT_NE(keeper.StatusTip().find("COM5"), std::string::npos) << keeper.StatusTip();

    device.SetOpenResult(EBUSY);
    keeper.SwitchTo(1);
    keeper.Watch();
    keeper.Watch();
    ASSERT_EQ(window.notices.size(), 2u);
    EXPECT_NE(keeper.StatusTip().find("COM1"), std::string::npos) << keeper.StatusTip();
    EXPECT_NE(keeper.StatusTip(), window.notices[0]);

    device.SetOpenResult(0);
    keeper.SwitchTo(1);
    keeper.Watch();
    EXPECT_TRUE(keeper.LineOpen());
    EXPECT_EQ(keeper.StatusTip(), "");
    EXPECT_EQ(window.notices.size(), 2u);
}

TEST_F(PortKeeperTest, WhatTheBoardSentIsDropped)
{
    device.Receive({1, 2, 3});
    device.RaiseEvent(platform::EV_RXCHAR);
    ASSERT_TRUE(loop.PumpUntil([&] { return drive.Port->InQueCount() == 3; }));
    keeper.Watch();
    EXPECT_EQ(drive.Port->InQueCount(), 0);
}

// Nothing is said of a line's backlog before it builds up: a line that
// has stopped taking bytes is told when it happens, once, with what it
// means for the robot on that kind of device.
TEST_F(PortKeeperTest, ALineThatStoppedTakingBytesIsToldWhenItHappens)
{
    struct Case {
        bool tellsBacklog;
        const char* says;
    };
    for (const Case c : {Case{true, "the line is held"}, Case{false, "its far end does not read"}}) {
        SCOPED_TRACE(c.says);
        device.SetReportsOutputQueue(c.tellsBacklog);
        device.SetWriteMode(FakeSerialDevice::WriteMode::Accept);
        keeper.SwitchTo(1);
        window.notices.clear();
        Drive();
        Drain();
        keeper.Watch();
        EXPECT_EQ(window.notices, std::vector<std::string>{}) << "a line that takes its bytes";
        EXPECT_FALSE(keeper.LineStalled());

        device.SetWriteMode(FakeSerialDevice::WriteMode::Hold);
        loop.Advance(40);
        EXPECT_TRUE(loop.PumpUntil([&] {
            keeper.Watch();
            return keeper.LineStalled();
        }));
        keeper.Watch();
        ASSERT_EQ(window.notices.size(), 1u);
        EXPECT_EQ(window.notices[0].rfind("COM1 has stopped taking bytes", 0), 0u) << window.notices[0];
        EXPECT_NE(window.notices[0].find(c.says), std::string::npos) << window.notices[0];
        EXPECT_EQ(keeper.StatusTip(), window.notices[0]);
    }
}

// A device that went away while open and is there again is opened again,
// the robot standing and held until the operator releases it; one that
// hung up but never went (a terminal whose far end closed) is not opened
// again and again.
TEST_F(PortKeeperTest, ADeviceThatCameBackIsOpenedAgainWithTheRobotStandingAndHeld)
{
    TempDir home;
    const ScopedEnvironmentVariable config("XDG_CONFIG_HOME", home.Path().string());
    const std::string tty = home / "tty-adapter";
    WriteText(tty, "");
    const std::string link = platform::SerialPortLinkPath(1);
    ASSERT_EQ(platform::MakePortLinkFolder(link), "");
    ASSERT_EQ(platform::ReplacePortLink(link, tty), "");
    keeper.Watch();
    Drive();
    window.notices.clear();

    device.HangUp();
    ASSERT_TRUE(loop.PumpUntil([&] { return drive.Port->LineLost(); }));
    const std::size_t openingsBefore = openings.size();
    keeper.Watch();
    keeper.Watch();
    EXPECT_FALSE(keeper.LineOpen());
    EXPECT_EQ(openings.size(), openingsBefore) << "still there: not opened again";
    ASSERT_EQ(window.notices.size(), 1u);
    EXPECT_EQ(keeper.StatusTip(), window.notices[0]);

    std::filesystem::remove(tty);
    keeper.Watch();
    EXPECT_EQ(openings.size(), openingsBefore) << "gone";
    EXPECT_FALSE(model.Held());

    WriteText(tty, "");
    keeper.Watch();
    ASSERT_EQ(openings.size(), openingsBefore + 1) << "back: opened again";
    EXPECT_TRUE(keeper.LineOpen());
    EXPECT_TRUE(model.Held());
    ASSERT_EQ(window.notices.size(), 2u);
    EXPECT_NE(window.notices[1].find("is back and open again"), std::string::npos) << window.notices[1];
    keeper.Watch();
    EXPECT_EQ(keeper.StatusTip(), window.notices[1]);
    EXPECT_EQ(window.positions[static_cast<int>(TSlider::Move)], 0);

    loop.Advance(100);
    Drain();
    const auto after = Frames(openings.back().from, SIZE_MAX);
    ASSERT_GE(after.size(), 3u);
    EXPECT_EQ(std::vector<Frame>(after.begin(), after.begin() + 3),
              (std::vector<Frame>{kStop1, kStop2, {FrameKind::Running, -1, 0}}));
    for (const Frame& f : after)
        EXPECT_FALSE(f.kind == FrameKind::StepPeriod && f.value != 0) << "a period after the device came back";
}

// The device's node is back before the user may open it (the access comes
// half a second after the link): it is tried again until it opens, then
// taken up held and standing; one that never opens is given up.
TEST_F(PortKeeperTest, ADeviceBackThatOpensOnlyLaterIsTriedAgainForAWhile)
{
    TempDir home;
    const ScopedEnvironmentVariable config("XDG_CONFIG_HOME", home.Path().string());
    const std::string tty = home / "tty-adapter";
    WriteText(tty, "");
    const std::string link = platform::SerialPortLinkPath(1);
    ASSERT_EQ(platform::MakePortLinkFolder(link), "");
    ASSERT_EQ(platform::ReplacePortLink(link, tty), "");
    keeper.Watch();
    Drive();
    for (const bool opensLater : {true, false}) {
        SCOPED_TRACE(opensLater ? "opens after five watches" : "never opens");
        device.HangUp();
        ASSERT_TRUE(loop.PumpUntil([&] { return drive.Port->LineLost(); }));
        keeper.Watch();
        std::filesystem::remove(tty);
        keeper.Watch();
        existingComs.erase(1);
        WriteText(tty, "");
        const std::size_t openingsBefore = openings.size();
        for (int watch = 0; watch < 5; ++watch)
            keeper.Watch();
        EXPECT_FALSE(keeper.LineOpen());
        EXPECT_TRUE(model.Held());
        if (opensLater) {
            existingComs.insert(1);
            keeper.Watch();
            ASSERT_EQ(openings.size(), openingsBefore + 1) << "opened once it may be";
            EXPECT_TRUE(keeper.LineOpen());
            EXPECT_TRUE(model.Held());
            loop.Advance(100);
            Drain();
            const auto after = Frames(openings.back().from, SIZE_MAX);
            ASSERT_GE(after.size(), 3u);
            EXPECT_EQ(std::vector<Frame>(after.begin(), after.begin() + 3),
                      (std::vector<Frame>{kStop1, kStop2, {FrameKind::Running, -1, 0}}));
        } else {
            for (int watch = 0; watch < 100; ++watch)
                keeper.Watch();
            existingComs.insert(1);
            keeper.Watch();
            EXPECT_EQ(openings.size(), openingsBefore) << "given up after a few seconds";
        }
    }
}

// A device back whose retries stopped (given up, or pulled out again while
// they ran) is still a device the operator may plug in again: once it is
// seen gone (one watch is enough for a port that is not being retried) and
// back, and may be opened, it is taken up, held, as the first time.
TEST_F(PortKeeperTest, ADeviceWhoseRetriesStoppedIsTakenUpWhenPluggedInAgain)
{
    TempDir home;
    const ScopedEnvironmentVariable config("XDG_CONFIG_HOME", home.Path().string());
    const std::string tty = home / "tty-adapter";
    WriteText(tty, "");
    const std::string link = platform::SerialPortLinkPath(1);
    ASSERT_EQ(platform::MakePortLinkFolder(link), "");
    ASSERT_EQ(platform::ReplacePortLink(link, tty), "");
    keeper.Watch();
    ASSERT_TRUE(keeper.LineOpen());
    for (const bool givenUp : {true, false}) {
        SCOPED_TRACE(givenUp ? "retries given up" : "pulled out while retried");
        if (keeper.LineOpen()) {
            device.HangUp();
            ASSERT_TRUE(loop.PumpUntil([&] { return drive.Port->LineLost(); }));
        }
        std::filesystem::remove(tty);
        keeper.Watch();
        // Back, but not to be opened yet.
        existingComs.erase(1);
        WriteText(tty, "");
        keeper.Watch();
        for (int watch = 0; watch < (givenUp ? 200 : 3); ++watch)
            keeper.Watch();
        ASSERT_FALSE(keeper.LineOpen());
        // Out and in again, and now it may be opened.
        std::filesystem::remove(tty);
        keeper.Watch();
        existingComs.insert(1);
        WriteText(tty, "");
        const std::size_t openingsBefore = openings.size();
        for (int watch = 0; watch < 3; ++watch)
            keeper.Watch();
        EXPECT_EQ(openings.size(), openingsBefore + 1) << "plugged in again: taken up";
        EXPECT_TRUE(keeper.LineOpen());
        EXPECT_TRUE(model.Held());
    }
}

// A stick still pushed when the port is let go of must not take the sliders
// straight back: it steers again only once it has been seen at rest.
TEST_F(PortKeeperTest, AStickStillPushedWhenThePortChangesSteersAgainOnlyFromRest)
{
    struct Case {
        const char* name;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"another COM", [&] { keeper.SwitchTo(drive.Port->ComNumber() == 1 ? 2 : 1); }},
        {"a line rate", [&] { ASSERT_TRUE(keeper.ChangeLineRate(drive.Port->Baud() == 9600 ? 19200 : 9600)); }},
    };
    const auto stick = [&](std::int32_t X, std::int32_t Y) { model.StickMoved(X, Y, 0, 400, 300, true); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stick(0, 0);
        stick(400, -300);
        ASSERT_EQ(window.positions[static_cast<int>(TSlider::Move)], 100);
        c.change();
        stick(400, -300);
        EXPECT_EQ(window.positions[static_cast<int>(TSlider::Move)], 0);
        EXPECT_EQ(window.positions[static_cast<int>(TSlider::Turn)], 0);
    }
}

// What the keeper knew of a port's device goes with it: a device back that
// cannot be opened is not told as open, a problem ends the tooltip's news
// of the device back, and another COM is watched for its own device.
TEST_F(PortKeeperTest, WhatWasKnownOfAPortsDeviceGoesWithIt)
{
    TempDir home;
    const ScopedEnvironmentVariable config("XDG_CONFIG_HOME", home.Path().string());
    std::string ttys[3];
    for (const int com : {1, 2}) {
        ttys[com] = home / ("tty-adapter-" + std::to_string(com));
        WriteText(ttys[com], "");
        const std::string link = platform::SerialPortLinkPath(com);
        ASSERT_EQ(platform::MakePortLinkFolder(link), "");
        ASSERT_EQ(platform::ReplacePortLink(link, ttys[com]), "");
    }
    const auto goAway = [&] {
        device.HangUp();
        ASSERT_TRUE(loop.PumpUntil([&] { return drive.Port->LineLost(); }));
        keeper.Watch();
        std::filesystem::remove(ttys[drive.Port->ComNumber()]);
        keeper.Watch();
    };
    const auto comeBack = [&] {
        WriteText(ttys[drive.Port->ComNumber()], "");
        keeper.Watch();
    };
    const auto said = [&](const char* text) {
        return std::ranges::count_if(window.notices,
                                     [&](const std::string& n) { return n.find(text) != std::string::npos; });
    };
    keeper.Watch();

    goAway();
    device.SetOpenResult(EBUSY);
    comeBack();
    EXPECT_FALSE(keeper.LineOpen());
    EXPECT_EQ(said("back and open again"), 0) << "it is not open";
    device.SetOpenResult(0);
    keeper.SwitchTo(1);
    keeper.Watch();
    ASSERT_TRUE(keeper.LineOpen());

    goAway();
    comeBack();
    ASSERT_TRUE(keeper.LineOpen());
    ASSERT_EQ(said("back and open again"), 1);
    EXPECT_EQ(keeper.StatusTip(), window.notices.back()) << "in the same tick";
    device.HangUp();
    ASSERT_TRUE(loop.PumpUntil([&] { return drive.Port->LineLost(); }));
    keeper.Watch();
    EXPECT_EQ(keeper.StatusTip(), window.notices.back());
    ASSERT_TRUE(keeper.ChangeLineRate(19200));  // the line taken up again
    keeper.Watch();
    ASSERT_TRUE(keeper.LineOpen());
    EXPECT_EQ(keeper.StatusTip(), "") << "the device back is old news once a problem came";

    goAway();
    comeBack();
    ASSERT_EQ(said("back and open again"), 2);
    keeper.Watch();
    keeper.SwitchTo(2);
    keeper.Watch();
    EXPECT_EQ(keeper.StatusTip(), "") << "the news was of COM1";
    const std::size_t openingsBefore = openings.size();
    goAway();
    comeBack();
    EXPECT_EQ(openings.size(), openingsBefore + 1) << "COM2's own device is back";
    EXPECT_TRUE(keeper.LineOpen());

    // Gone, and meanwhile another COM taken up: its line hanging up with its
    // device still there does not open it again.
    goAway();
    keeper.SwitchTo(1);
    keeper.Watch();
    device.HangUp();
    ASSERT_TRUE(loop.PumpUntil([&] { return drive.Port->LineLost(); }));
    const std::size_t openingsHungUp = openings.size();
    keeper.Watch();
    keeper.Watch();
    EXPECT_EQ(openings.size(), openingsHungUp) << "still there: not opened again";
}

// A COM link that goes with its device (a rule of the device manager's)
// leaves the COM naming the built-in port meanwhile: the loss names where
// the device had been found, and the built-in port is not taken for the
// device back.
TEST_F(PortKeeperTest, AComLinkThatGoesWithItsDeviceIsNotTakenForTheBuiltInPort)
{
    TempDir home;
    const ScopedEnvironmentVariable config("XDG_CONFIG_HOME", home.Path().string());
    const std::string tty = home / "tty-adapter";
    const std::string link = platform::SerialPortLinkPath(1);
    ASSERT_EQ(platform::MakePortLinkFolder(link), "");
    const auto plugIn = [&] {
        WriteText(tty, "");
        ASSERT_EQ(platform::ReplacePortLink(link, tty), "");
    };
    plugIn();
    keeper.Watch();
    window.notices.clear();

    device.HangUp();
    ASSERT_TRUE(loop.PumpUntil([&] { return drive.Port->LineLost(); }));
    std::filesystem::remove(link);
    std::filesystem::remove(tty);
    const std::size_t openingsBefore = openings.size();
    for (int i = 0; i < 3; ++i)
        keeper.Watch();
    EXPECT_EQ(openings.size(), openingsBefore) << "the built-in port is not the device back";
    ASSERT_EQ(window.notices.size(), 1u);
    EXPECT_NE(window.notices[0].find(link), std::string::npos) << window.notices[0];

    plugIn();
    keeper.Watch();
    EXPECT_EQ(openings.size(), openingsBefore + 1) << "back: opened again";
    EXPECT_TRUE(keeper.LineOpen());
}
