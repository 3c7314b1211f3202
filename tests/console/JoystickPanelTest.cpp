#include "ConsoleFixture.h"

#include "platform/forms/QuitSignals.h"
#include "platform/settings/Registry.h"

#include "tests/support/KeepSignalMask.h"
#include "tests/support/OrdinaryUser.h"
#include "tests/support/QtEvents.h"
#include "tests/support/VirtualStick.h"

#include <csignal>
#include <filesystem>
#include <set>
#include <sstream>
#include <vector>

#include <sys/stat.h>

namespace {

class JoystickPanelTest : public ConsoleFixture {
protected:
    void SetUp() override { Start(); }

    void Move(std::int32_t x, std::int32_t y, std::uint16_t buttons = 0)
    {
        form->Joystickex1JoyMove(form->Joystickex1.get(), x, y, buttons, false);
    }
};

} // namespace

TEST_F(JoystickPanelTest, StickPositionsMoveTheChassisSlidersBeyondTheDeadZone)
{
    struct Case {
        std::int32_t x, y;
        int angular, forward;
    };
    const std::vector<Case> cases = {
        {41, 0, 0, 0},       {42, 0, 1, 0},        {200, 0, 44, 0},    {-200, 0, -44, 0},
        {400, 0, 100, 0},    {500, 0, 100, 0},     {-500, 0, -100, 0}, {40, 30, 0, 0},
        {0, -300, 0, 100},   {0, 300, 0, -100},    {0, -31, 0, 0},     {0, -32, 0, 1},       {0, 2147483647, 0, -100},
        {-2147483647 - 1, -2147483647 - 1, -100, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "X " << c.x << " Y " << c.y);
        Move(c.x, c.y);
        EXPECT_EQ(form->TrackBar4->value(), c.angular);
        EXPECT_EQ(form->TrackBar3->value(), c.forward);
    }
    Move(200, -300);
    EXPECT_NEAR(form->Drive->AngularSpeed, 0.1488, 2e-3) << "through the sliders' own handlers";
    EXPECT_NEAR(form->Drive->ForwardSpeed, 0.3, 2e-3);
}

TEST_F(JoystickPanelTest, AReportIsShownAndButtonsToggleTheModesOnlyWhenTheyChange)
{
    Move(-12, 34, 0);
    EXPECT_EQ(Text(form->Label36), "X : -12/ Y : 34 Buttons : 0");

    Move(0, 0, 1);  // button 1 pressed
    EXPECT_TRUE(form->CheckBox1->isChecked());
    EXPECT_TRUE(form->CheckBox4->isChecked());
    EXPECT_TRUE(form->Drive->Motor1->Freewheel) << "each toggle runs the box's handler";
    EXPECT_TRUE(form->Drive->Motor2->Freewheel);
    Move(0, 0, 1);  // held
    EXPECT_TRUE(form->CheckBox1->isChecked());
    Move(0, 0, 0);  // released: nothing
    EXPECT_TRUE(form->CheckBox1->isChecked());
    EXPECT_FALSE(form->CheckBox2->isChecked());

    Move(0, 0, 1);  // pressed again
    EXPECT_FALSE(form->CheckBox1->isChecked());
    Move(0, 0, 3);  // button 1 held, button 2 pressed: both bits toggle
    EXPECT_TRUE(form->CheckBox1->isChecked());
    EXPECT_TRUE(form->CheckBox2->isChecked());
    EXPECT_TRUE(form->CheckBox5->isChecked());
    EXPECT_TRUE(form->Drive->Motor2->HalfStep);
    Move(0, 0, 4);  // button 3
    EXPECT_TRUE(form->CheckBox3->isChecked());
    EXPECT_TRUE(form->CheckBox6->isChecked());
    EXPECT_TRUE(form->CheckBox1->isChecked());
    EXPECT_EQ(Text(form->Label36), "X : 0/ Y : 0 Buttons : 4");
    Move(0, 0, 8);  // button 4 toggles nothing
    EXPECT_TRUE(form->CheckBox3->isChecked());
    EXPECT_EQ(form->Model.LastButtons(), 8u);
}

TEST_F(JoystickPanelTest, UntickedSteeringStillShowsReportsAndFollowsTheButtons)
{
    form->CheckBox8->setChecked(false);
    Move(400, -300, 1);
    EXPECT_EQ(Text(form->Label36), "X : 400/ Y : -300 Buttons : 1");
    EXPECT_EQ(form->TrackBar3->value(), 0);
    EXPECT_EQ(form->TrackBar4->value(), 0);
    EXPECT_FALSE(form->CheckBox1->isChecked());
    EXPECT_EQ(form->Model.LastButtons(), 1u);
    form->CheckBox8->setChecked(true);
    Move(0, 0, 1);  // still held: no replay
    EXPECT_FALSE(form->CheckBox1->isChecked());
}

TEST_F(JoystickPanelTest, CalibrationWithoutAStickExplainsWhyAndKeepsTheLimits)
{
    boxes.Clear();
    form->Kalibrovat->click();
    EXPECT_EQ(boxes.Messages(), (std::vector<std::string>{
                                    "Nechte joystick 1 v střední poloze! Pak stiskněte tlačítko Ok.",
                                    "Joystick nelze kalibrovat, protože není aktivní.",
                                }));
    EXPECT_EQ(form->Joystickex1->MaxLeftUPX(), -300);
    EXPECT_EQ(form->Joystickex1->MaxrightDowny(), 300);
}

// A box blocks the window until it is answered, its close button included
// (the toolkit drops a close request while a modal box is open): the robot
// is brought to rest before the box opens, not driven on behind it at what
// the sliders held.
TEST_F(JoystickPanelTest, ABoxOfTheWindowEndsTheDriveBeforeItOpens)
{
    struct Case {
        const char* name;
        std::function<void()> open;
    };
    const std::vector<Case> cases = {
        {"the calibration", [&] { form->Kalibrovat->click(); }},
        {"no joystick found", [&] {
             form->CheckBox7->setChecked(false);
             form->CheckBox7->setChecked(true);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        form->TrackBar3->setValue(100);
        ASSERT_NE(form->Drive->Motor1->StepPeriod, 0);
        std::vector<int> atFirstBox;
        boxes.WhileOpen = [&](const std::string&) {
            if (atFirstBox.empty())
                atFirstBox = {form->Drive->Motor1->StepPeriod, form->Drive->Motor2->StepPeriod, form->TrackBar3->value()};
        };
        c.open();
        boxes.WhileOpen = nullptr;
        EXPECT_EQ(atFirstBox, (std::vector<int>{0, 0, 0})) << "motor periods and the forward slider";
    }
}

TEST_F(JoystickPanelTest, UntickingReleasesTheStickAndTickingCapturesItAgain)
{
    auto* service = static_cast<FakeJoystickService*>(joysticks.get());
    service->devices[0] = FakeJoystickService::FullRange();
    boxes.Clear();
    form->CheckBox7->setChecked(false);
    EXPECT_EQ(service->log.back(), "release 0");
    form->CheckBox7->setChecked(true);
    EXPECT_TRUE(form->Joystickex1->Active());
    EXPECT_EQ(service->captured.count(0), 1u);
    EXPECT_NE(std::find(service->log.begin(), service->log.end(), "capture 0 50 polling"), service->log.end())
        << "polled every 50 ms";
    EXPECT_TRUE(boxes.Messages().empty());
}

// ---------------------------------------------------------------------------
// With SDL's virtual sticks

namespace {

const std::int32_t Centre = 32767;

class VirtualStickTest : public WithVirtualSticks<ConsoleFixture> {
protected:
    void SetUpOnVirtualSticks() override
    {
        stick = std::make_unique<VirtualStick>(3, 4);
        Hold(Centre, Centre);
        // Calibrated so that one device unit is one unit of the scale: the
        // reports are the offsets from the centre.
        WriteText(CalibrationFile(), "[Center]\nCenterX=32767\nCenterY=32767\n");
        platform::TRegistry r(RegistryFile());
        ASSERT_TRUE(r.OpenKey(console::TMainForm::SettingsKey, true));
        r.WriteInteger("JoystickCalibrationMinX", Centre - 400);
        r.WriteInteger("JoystickCalibrationMaxX", Centre + 400);
        r.WriteInteger("JoystickCalibrationMinY", Centre - 300);
        r.WriteInteger("JoystickCalibrationMaxY", Centre + 300);
        joysticks = nullptr;  // the desktop's joysticks: SDL
    }

    void TearDown() override { Stop(); }

    void Hold(std::int32_t x, std::int32_t y)
    {
        stick->Axis(0, static_cast<std::uint32_t>(x));
        stick->Axis(1, static_cast<std::uint32_t>(y));
    }
    // Moves the stick and lets one report period pass.
    void Move(std::int32_t x, std::int32_t y)
    {
        Hold(x, y);
        loop.Advance(50);
    }

    std::unique_ptr<VirtualStick> stick;
};

} // namespace

TEST_F(VirtualStickTest, AStickPresentAtStartSteersTheChassis)
{
    Start();
    EXPECT_TRUE(boxes.Messages().empty()) << "the stick was found";
    EXPECT_TRUE(form->Joystickex1->Active());
    Move(Centre, Centre);  // its first report: at rest
    Move(Centre + 200, Centre - 300);
    EXPECT_EQ(Text(form->Label36), "X : 200/ Y : -300 Buttons : 0");
    EXPECT_EQ(form->TrackBar4->value(), 44);
    EXPECT_EQ(form->TrackBar3->value(), 100);
    EXPECT_NEAR(form->Drive->ForwardSpeed, 0.3, 2e-3);
    Move(Centre + 41, Centre + 300);
    EXPECT_EQ(form->TrackBar4->value(), 0);
    EXPECT_EQ(form->TrackBar3->value(), -100);

    stick->Button(0, true);
    Move(Centre, Centre);
    EXPECT_TRUE(form->CheckBox1->isChecked());
    EXPECT_TRUE(form->CheckBox4->isChecked());
    Move(Centre, Centre);
    stick->Button(0, false);
    Move(Centre, Centre);
    EXPECT_TRUE(form->CheckBox1->isChecked()) << "releasing changes nothing";
}

TEST_F(VirtualStickTest, TheCalibrationDialogueTakesTheCentreAndTheRangeWhileItsBoxesAreOpen)
{
    Start();
    std::vector<std::string> seenWhileOpen;
    std::set<int> slidersWhileOpen;
    boxes.WhileOpen = [&](const std::string& text) {
        if (text.rfind("Nechte joystick 1", 0) == 0) {
            Move(Centre + 100, Centre - 100);  // the stick at rest, a little off
        } else {
            // The operator sweeps the stick; reports keep coming meanwhile.
            for (const auto& [x, y] : std::vector<std::pair<int, int>>{
                     {Centre + 100 - 5000, Centre - 100}, {Centre + 100 + 6000, Centre - 100},
                     {Centre + 100, Centre - 100 - 7000}, {Centre + 100, Centre - 100 + 8000},
                     {Centre + 100, Centre - 100}}) {
                Move(x, y);
                seenWhileOpen.push_back(Text(form->Label36));
                slidersWhileOpen.insert({form->TrackBar3->value(), form->TrackBar4->value()});
            }
        }
    };
    Move(Centre, Centre);  // steering before the dialogue
    form->Kalibrovat->click();
    EXPECT_EQ(boxes.Messages(), (std::vector<std::string>{
                                    "Nechte joystick 1 v střední poloze! Pak stiskněte tlačítko Ok.",
                                    "Nyní pohněte joytickem do maxima v každém směru. Pak stiskněte Ok.",
                                }));
    EXPECT_EQ(form->Joystickex1->CenterX(), Centre + 100);
    EXPECT_EQ(form->Joystickex1->CenterY(), Centre - 100);
    EXPECT_EQ(form->Joystickex1->MaxLeftUPX(), Centre + 100 - 5000);
    EXPECT_EQ(form->Joystickex1->MaxrightDownx(), Centre + 100 + 6000);
    EXPECT_EQ(form->Joystickex1->MaxLeftUPy(), Centre - 100 - 7000);
    EXPECT_EQ(form->Joystickex1->MaxrightDowny(), Centre - 100 + 8000);
    EXPECT_FALSE(form->Joystickex1->Calibrating());
    ASSERT_EQ(seenWhileOpen.size(), 5u);
    EXPECT_EQ(seenWhileOpen[1], "X : 400/ Y : 0 Buttons : 0") << "scaled by the limits found so far";
    EXPECT_EQ(slidersWhileOpen, std::set<int>{0}) << "the sweep does not drive the robot";

    // After the calibration the stick steers again from rest: full
    // deflection then gives the slider's end.
    boxes.WhileOpen = nullptr;
    Move(Centre + 100 + 6000, Centre - 100);
    EXPECT_EQ(form->TrackBar4->value(), 0) << "not yet seen at rest since the calibration";
    Move(Centre + 100, Centre - 100);
    Move(Centre + 100 + 6000, Centre - 100);
    EXPECT_EQ(form->TrackBar4->value(), 100);

    // Saved at the end: the limits in the settings, everything in the file.
    Stop();
    platform::TRegistry r(RegistryFile());
    ASSERT_TRUE(r.OpenKey(console::TMainForm::SettingsKey, false));
    EXPECT_EQ(r.ReadInteger("JoystickCalibrationMaxX"), Centre + 100 + 6000);
    EXPECT_NE(ReadText(CalibrationFile()).find("CenterX=32867"), std::string::npos);
}

// A stick pulled out while its range is taken leaves the limits on the
// centre: that calibration is refused, and the run goes on with the one in
// force, which the exit saves as it would after no calibration at all.
TEST_F(VirtualStickTest, AStickPulledOutDuringTheRangeBoxLeavesTheStoredCalibration)
{
    const std::string goodFile = "[Range]\nMaxLeftUPX=1000\nMaxLeftUPy=2000\nMaxrightDownx=64000\n"
                                 "MaxrightDowny=63000\nMaxZ=65535\nMinZ=0\n[Center]\nCenterX=32767\nCenterY=32767\n";
    WriteText(CalibrationFile(), goodFile);
    Start();
    boxes.WhileOpen = [&](const std::string& text) {
        if (text.rfind("Nyní", 0) == 0) {
            stick->Unplug();
            loop.Advance(200);
        }
    };
    const joystick::TCalibration before = form->Joystickex1->Calibration();
    form->Kalibrovat->click();
    EXPECT_TRUE(form->Joystickex1->Calibration() == before) << "in memory: the calibration in force stays";
    ASSERT_FALSE(boxes.Messages().empty());
    EXPECT_EQ(boxes.Messages().back().rfind("Joystickem nebylo pohnuto do maxima v obou osách", 0), 0u)
        << boxes.Messages().back();

    Stop();
    const std::string saved = ReadText(CalibrationFile());
    EXPECT_NE(saved.find("CenterX=32767\nCenterY=32767\n"), std::string::npos) << saved;
    platform::TRegistry r(RegistryFile());
    ASSERT_TRUE(r.OpenKey(console::TMainForm::SettingsKey, false));
    EXPECT_EQ(r.ReadInteger("JoystickCalibrationMinX"), Centre - 400);
    EXPECT_EQ(r.ReadInteger("JoystickCalibrationMaxX"), Centre + 400);
    EXPECT_EQ(r.ReadInteger("JoystickCalibrationMinY"), Centre - 300);
    EXPECT_EQ(r.ReadInteger("JoystickCalibrationMaxY"), Centre + 300);
    EXPECT_EQ(r.ReadFloat("WheelsDiameter"), 0.1) << "the other settings are written";
}

// A quit signal while the range box is open closes the box as if OK were
// pressed: the dialogue is given up, and the calibration stays as it was
// before it, in memory, in the settings and in the calibration file.
TEST_F(VirtualStickTest, AQuitSignalDuringTheRangeBoxLeavesTheCalibrationAsBeforeTheDialogue)
{
    Start();
    const joystick::TCalibration before = form->Joystickex1->Calibration();
    const KeepSignalMask keepMask;
    platform::QuitSignals quit;
    quit.CloseOnSignal(*form);
    boxes.WhileOpen = [&](const std::string& text) {
        if (text.rfind("Nechte joystick 1", 0) == 0) {
            Move(Centre + 100, Centre - 100);
            return;
        }
        Move(Centre + 100 - 5000, Centre - 100 - 7000);
        Move(Centre + 100 + 6000, Centre - 100 + 8000);
        raise(SIGTERM);
        // The real box runs Qt's loop, which takes the signal.
        EXPECT_TRUE(RunUntil([&] { return quit.Received() == 1; }));
    };
    form->Kalibrovat->click();
    EXPECT_EQ(boxes.Messages().size(), 2u);
    EXPECT_FALSE(form->Joystickex1->Calibrating());
    EXPECT_EQ(form->Joystickex1->Calibration(), before) << "the half-taken calibration is dropped";
    EXPECT_FALSE(form->isVisible()) << "the signal closed the window";

    Stop();
    platform::TRegistry r(RegistryFile());
    ASSERT_TRUE(r.OpenKey(console::TMainForm::SettingsKey, false));
    EXPECT_EQ(r.ReadInteger("JoystickCalibrationMinX"), Centre - 400);
    EXPECT_EQ(r.ReadInteger("JoystickCalibrationMaxX"), Centre + 400);
    EXPECT_EQ(r.ReadInteger("JoystickCalibrationMinY"), Centre - 300);
    EXPECT_EQ(r.ReadInteger("JoystickCalibrationMaxY"), Centre + 300);
    const std::string file = ReadText(CalibrationFile());
    EXPECT_NE(file.find("CenterX=32767"), std::string::npos) << file;
    EXPECT_NE(file.find("CenterY=32767"), std::string::npos) << file;
}

TEST_F(VirtualStickTest, AStickPulledOutWhileSteeringStopsTheChassisAndSteersAgainWhenBack)
{
    Start();
    Move(Centre, Centre);
    Move(Centre + 400, Centre - 300);
    ASSERT_EQ(form->TrackBar3->value(), 100);
    ASSERT_EQ(form->TrackBar4->value(), 100);
    ASSERT_GT(form->Drive->ForwardSpeed, 0.2);

    stick->Unplug();
    loop.Advance(200);
    EXPECT_EQ(form->TrackBar3->value(), 0);
    EXPECT_EQ(form->TrackBar4->value(), 0);
    EXPECT_EQ(form->Drive->ForwardSpeed, 0);
    EXPECT_EQ(form->Drive->AngularSpeed, 0);
    EXPECT_EQ(form->Drive->Motor1->StepPeriod, 0) << "the wheels stop";
    EXPECT_EQ(form->Drive->Motor2->StepPeriod, 0);
    EXPECT_TRUE(boxes.Messages().empty());

    // Plugged in again, deflected: nothing until it has been at rest, then
    // its reports steer.
    stick = std::make_unique<VirtualStick>(3, 4);
    Hold(Centre - 200, Centre + 300);
    ASSERT_TRUE(loop.PumpUntil([&] {
        loop.Advance(50);
        return Text(form->Label36) == "X : -200/ Y : 300 Buttons : 0";
    }, std::chrono::seconds(5)));
    EXPECT_EQ(form->TrackBar4->value(), 0);
    EXPECT_EQ(form->TrackBar3->value(), 0);
    Move(Centre, Centre);
    Move(Centre - 200, Centre + 300);
    EXPECT_EQ(form->TrackBar4->value(), -44);
    EXPECT_EQ(form->TrackBar3->value(), -100);
}

// With no calibration file and no settings, the default limits (±300 about
// 0) make a stick resting at its middle read as full deflection. It must
// not drive the robot off: the stick steers only once a report of it has
// fallen inside the dead zone, after every activation.
TEST_F(VirtualStickTest, AStickNotSeenAtRestSinceItsActivationDrivesNothing)
{
    std::filesystem::remove(CalibrationFile());
    std::filesystem::remove(RegistryFile());
    testing::internal::CaptureStderr();
    Start();
    loop.Advance(500);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(Text(form->Label36).find("X : "), std::string::npos) << "the reports are shown";
    EXPECT_EQ(form->TrackBar3->value(), 0);
    EXPECT_EQ(form->TrackBar4->value(), 0);
    EXPECT_EQ(form->Drive->Motor1->StepPeriod, 0);
    EXPECT_EQ(form->Drive->Motor2->StepPeriod, 0);
    std::size_t lines = 0;
    for (std::size_t at = said.find("seen at rest"); at != std::string::npos; at = said.find("seen at rest", at + 1))
        ++lines;
    EXPECT_EQ(lines, 1u) << "said once: " << said;

    // The device's 0 is the default calibration's centre.
    Move(0, 0);
    Move(Centre, Centre);
    EXPECT_EQ(form->TrackBar3->value(), -100) << "steers once seen at rest";
    EXPECT_EQ(form->TrackBar4->value(), 100);

    // Switched off and on again: at rest first, once more.
    Move(0, 0);
    form->CheckBox7->setChecked(false);
    form->CheckBox7->setChecked(true);
    Move(Centre, Centre);
    EXPECT_EQ(form->TrackBar3->value(), 0);
    EXPECT_EQ(form->TrackBar4->value(), 0);
    // Steering unticked and ticked again: likewise.
    Move(0, 0);
    form->CheckBox8->setChecked(false);
    Move(Centre, Centre);
    form->CheckBox8->setChecked(true);
    Move(Centre, Centre);
    EXPECT_EQ(form->TrackBar3->value(), 0);
    Move(0, 0);
    Move(Centre, Centre);
    EXPECT_EQ(form->TrackBar3->value(), -100);
}

TEST_F(VirtualStickTest, AStickPulledOutWithoutSteeringLeavesTheSliders)
{
    Start();
    form->CheckBox8->setChecked(false);
    form->TrackBar3->setValue(30);
    stick->Unplug();
    loop.Advance(200);
    EXPECT_EQ(form->TrackBar3->value(), 30) << "the operator's own setting stays";
}

// "Kalibrovat" clicked while the stick steers: the robot does not go on
// driving at the last deflection through the whole dialogue.
TEST_F(VirtualStickTest, ACalibrationBegunWhileSteeringStopsTheChassis)
{
    Start();
    Move(Centre, Centre);
    Move(Centre + 400, Centre - 300);
    ASSERT_EQ(form->TrackBar3->value(), 100);
    ASSERT_EQ(form->TrackBar4->value(), 100);
    std::set<int> forwardWhileOpen;
    boxes.WhileOpen = [&](const std::string&) {
        Move(Centre, Centre);  // as the first box asks
        forwardWhileOpen.insert(form->TrackBar3->value());
    };
    form->Kalibrovat->click();
    EXPECT_EQ(forwardWhileOpen, std::set<int>{0}) << "the robot drove on during the dialogue";
}

// Switching the stick off, or its steering, while it drives lets go of the
// chassis, as a stick pulled out does: the robot does not drive on at the
// last deflection once nobody holds the stick.
TEST_F(VirtualStickTest, SwitchingTheStickOffWhileItDrivesStopsTheChassis)
{
    struct Case {
        const char* box;
        QCheckBox* console::TMainForm::*checkBox;
    };
    for (const Case& c : {Case{"Aktivní", &console::TMainForm::CheckBox7},
                          Case{"Ovládání podvozku aktivní", &console::TMainForm::CheckBox8}}) {
        SCOPED_TRACE(c.box);
        Start();
        // A turn left over from motor 1's slider, then the stick straight
        // forward: the angular slider stays at rest all along.
        form->TrackBar1->setValue(-30000);
        Move(Centre, Centre);
        Move(Centre, Centre - 300);
        ASSERT_EQ(form->TrackBar3->value(), 100);
        ASSERT_EQ(form->TrackBar4->value(), 0);
        ASSERT_NE(form->Drive->AngularSpeed, 0);

        (form.get()->*c.checkBox)->setChecked(false);
        EXPECT_EQ(form->TrackBar3->value(), 0);
        EXPECT_EQ(form->TrackBar4->value(), 0);
        EXPECT_EQ(form->Drive->Motor1->StepPeriod, 0) << "the wheels stop";
        EXPECT_EQ(form->Drive->Motor2->StepPeriod, 0);
        // The stick let go of meanwhile, or still held out: nothing moves.
        Move(Centre, Centre - 300);
        Move(Centre, Centre);
        EXPECT_EQ(form->Drive->Motor1->StepPeriod, 0);
        EXPECT_TRUE(boxes.Messages().empty());
        Stop();
    }
}

// Another port chosen while the stick drives: the new board stands, every
// wheel included (a turn left over from a motor slider has no chassis slider
// to return to rest), and the stick still held out takes nothing back until
// it has been at rest.
TEST_F(VirtualStickTest, AComSwitchWhileTheStickDrivesStandsUntilTheStickHasBeenAtRest)
{
    existingComs = {1, 2};
    Start();
    form->TrackBar1->setValue(-30000);
    Move(Centre, Centre);
    Move(Centre, Centre - 300);
    ASSERT_EQ(form->TrackBar3->value(), 100);
    ASSERT_NE(form->Drive->AngularSpeed, 0);

    form->ComboBox1->setCurrentIndex(1);
    emit form->ComboBox1->activated(1);
    ASSERT_EQ(form->Drive->Port->ComNumber(), 2);
    ASSERT_TRUE(form->Drive->Port->Open());
    EXPECT_EQ(form->Drive->Motor1->StepPeriod, 0) << "the wheels stop";
    EXPECT_EQ(form->Drive->Motor2->StepPeriod, 0);

    Move(Centre, Centre - 300);
    Move(Centre, Centre - 300);
    EXPECT_EQ(form->TrackBar3->value(), 0) << "the stick still held out";
    EXPECT_EQ(form->Drive->Motor1->StepPeriod, 0);
    EXPECT_EQ(form->Drive->Motor2->StepPeriod, 0);

    Move(Centre, Centre);
    Move(Centre, Centre - 300);
    EXPECT_EQ(form->TrackBar3->value(), 100) << "from rest the stick steers again";
    EXPECT_TRUE(boxes.Messages().empty());
}

// The chassis sliders set by the operator's hand, with the stick switched on
// but never seen at rest, are the operator's: unticking leaves them.
TEST_F(VirtualStickTest, SwitchingOffAStickThatNeverSteeredLeavesTheSliders)
{
    Hold(Centre + 400, Centre);
    Start();
    Move(Centre + 400, Centre);
    form->TrackBar3->setValue(30);
    form->CheckBox8->setChecked(false);
    EXPECT_EQ(form->TrackBar3->value(), 30);
}

// A calibration whose centre was taken with the stick held out would drive
// the robot with the stick at rest: it is refused, and the calibration in
// force stays, in memory and in the file. The stick rests at the middle of
// the range it sweeps, 10000..55000 on both axes (32500); with the dead zone
// of a tenth of full deflection, the centre may lie from 4/9 to 5/9 of the
// way along it (30000..35000, both taken), and the stick at rest then moves
// nothing. The shares are those of centres once taken and driven with.
TEST_F(VirtualStickTest, ACalibrationIsTakenOnlyIfTheStickAtRestReadsInsideTheDeadZone)
{
    const std::string file = "[Range]\nMaxLeftUPX=1000\nMaxLeftUPy=2000\nMaxrightDownx=64000\n"
                             "MaxrightDowny=63000\nMaxZ=65535\nMinZ=0\n[Center]\nCenterX=32767\nCenterY=32767\n";
    const auto refusal = [](const std::string& x, const std::string& y) {
        return "Joystick nebyl v klidu ve střední poloze, proto zůstává předchozí kalibrace. Aby joystick v klidu "
               "nic neřídil (mrtvá zóna ±10 %), musí střed ležet mezi 44,45 % a 55,55 % rozsahu v každé ose; "
               "zachycen byl na " + x + " % (X) a " + y + " % (Y).";
    };
    constexpr std::int32_t Low = 10000, High = 55000, Rest = 32500;
    struct Case {
        std::int32_t x, y;
        bool taken;
        const char* xShare;
        const char* yShare;
    };
    const std::vector<Case> cases = {
        {Rest, 28090, false, "50", "40,2"},    {Rest, 28360, false, "50", "40,8"},
        {Rest, 28720, false, "50", "41,6"},    {Rest, 29755, false, "50", "43,9"},
        {Rest, 30025, true, "", ""},           {Rest, 36640, false, "50", "59,2"},
        {Rest, Rest, true, "", ""},            {30000, Rest, true, "", ""},
        {29999, Rest, false, "44,44", "50"},   {35000, Rest, true, "", ""},
        {35001, Rest, false, "55,56", "50"},   {Rest, 35000, true, "", ""},
        {Rest, 35001, false, "50", "55,56"},   {29000, 36000, false, "42,22", "57,78"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "centre " << c.x << ", " << c.y);
        WriteText(CalibrationFile(), file);
        Start();
        Move(Rest, Rest);
        boxes.Clear();
        boxes.WhileOpen = [&](const std::string& text) {
            if (text.rfind("Nechte joystick 1", 0) == 0) {
                Move(c.x, c.y);
            } else if (text.rfind("Nyní", 0) == 0) {
                Move(Low, Low);
                Move(High, High);
                Move(Rest, Rest);
            }
        };
        const joystick::TCalibration before = form->Joystickex1->Calibration();
        form->Kalibrovat->click();
        boxes.WhileOpen = nullptr;
        if (c.taken) {
            EXPECT_EQ(boxes.Messages().size(), 2u);
            EXPECT_EQ(form->Joystickex1->CenterX(), c.x);
            EXPECT_EQ(form->Joystickex1->CenterY(), c.y);
        } else {
            EXPECT_EQ(boxes.Messages().size(), 3u);
            EXPECT_EQ(boxes.Messages().back(), refusal(c.xShare, c.yShare));
            EXPECT_TRUE(form->Joystickex1->Calibration() == before) << "the calibration in force stays";
        }
        // The stick held where the centre was taken (it steers from there),
        // then let go: the robot stands.
        Move(c.x, c.y);
        Move(Rest, Rest);
        EXPECT_EQ(form->TrackBar3->value(), 0);
        EXPECT_EQ(form->TrackBar4->value(), 0);
        EXPECT_EQ(form->Drive->Motor1->StepPeriod, 0);
        EXPECT_EQ(form->Drive->Motor2->StepPeriod, 0);
        Stop();
        const std::string saved = ReadText(CalibrationFile());
        const bool keptCentre = saved.find("CenterX=32767\nCenterY=32767\n") != std::string::npos;
        EXPECT_EQ(keptCentre, !c.taken) << saved;
        EXPECT_EQ(saved.find("CenterY=" + std::to_string(c.y)) != std::string::npos, c.taken) << saved;
    }
}

namespace {

// A classroom: the teacher's calibration beside the installed console (bin/,
// closed to the students), and a student with a configuration folder of
// their own (cfg/) who has never calibrated.
class SharedCalibrationTest : public ConsoleFixture {
protected:
    void SetUp() override
    {
        chmod(dir.Path().c_str(), 0777);
        std::filesystem::create_directory(dir / "bin");
        std::filesystem::create_directory(dir / "cfg");
        chmod((dir / "cfg").c_str(), 0777);
        WriteShared(1000, 2000, 64000, 63000, 32768, 32500);
        chmod((dir / "bin").c_str(), 0555);
    }
    void TearDown() override { chmod((dir / "bin").c_str(), 0755); }

    void WriteShared(int left, int up, int right, int down, int centreX, int centreY)
    {
        WriteText(dir / "bin/kelmaris.INI", "[Range]\nMaxLeftUPX=" + std::to_string(left) +
                                                "\nMaxLeftUPy=" + std::to_string(up) +
                                                "\nMaxrightDownx=" + std::to_string(right) +
                                                "\nMaxrightDowny=" + std::to_string(down) +
                                                "\nMaxZ=65535\nMinZ=0\n[Center]\nCenterX=" +
                                                std::to_string(centreX) + "\nCenterY=" + std::to_string(centreY) +
                                                "\n");
    }

    // One run of the student's console, from start to exit: the centre and
    // the range in force, as "left up right down / x y".
    std::string StudentRun()
    {
        return RunAsOrdinaryUser([&] {
            setenv("XDG_CONFIG_HOME", (dir / "cfg").c_str(), 1);
            console::TConsoleServices services = Services();
            services.ExecutablePath = dir / "bin/kelmaris";
            form = std::make_unique<console::TMainForm>(services);
            form->show();
            const joystick::TCalibration c = form->Joystickex1->Calibration();
            Stop();
            std::ostringstream out;
            out << c.MaxLeftUPX << " " << c.MaxLeftUPy << " " << c.MaxrightDownx << " " << c.MaxrightDowny << " / "
                << c.CenterX << " " << c.CenterY;
            return out.str();
        });
    }

    // What the student's own files hold of a calibration.
    std::string OwnCalibration()
    {
        std::string own;
        const std::string ini = dir / "cfg/Vandermolt/kelmaris.INI";
        if (std::filesystem::exists(ini))
            own += "calibration file: " + ReadText(ini);
        if (std::filesystem::exists(RegistryFile())) {
            const std::string settings = ReadText(RegistryFile());
            for (const char* name : {"JoystickCalibrationMinX", "JoystickCalibrationMaxY"})
                if (settings.find(name) != std::string::npos)
                    own += std::string("settings: ") + name + "\n";
        }
        return own;
    }
};

} // namespace

// The student's console takes the shared calibration whole, range and
// centre, and keeps nothing of it: a later change of the shared file reaches
// the student at the next start.
TEST_F(SharedCalibrationTest, AStudentWhoNeverCalibratedFollowsTheSharedCalibration)
{
    EXPECT_EQ(StudentRun(), "1000 2000 64000 63000 / 32768 32500") << "the first start";
    EXPECT_EQ(OwnCalibration(), "") << "nothing of the shared calibration is saved as the student's";
    EXPECT_EQ(StudentRun(), "1000 2000 64000 63000 / 32768 32500") << "the next start";

    chmod((dir / "bin").c_str(), 0755);
    WriteShared(3000, 4000, 62000, 61000, 32000, 33000);
    chmod((dir / "bin").c_str(), 0555);
    EXPECT_EQ(StudentRun(), "3000 4000 62000 61000 / 32000 33000") << "after the teacher's change";
    EXPECT_EQ(OwnCalibration(), "");
}

// A student's own file that an earlier version made of the shared centre
// and the settings' default limits (a centre outside its range, which no
// calibration writes) gives way to the shared calibration.
TEST_F(SharedCalibrationTest, AnOwnFileWithItsCentreOutsideItsRangeGivesWayToTheSharedOne)
{
    std::filesystem::create_directories(dir / "cfg/Vandermolt");
    chmod((dir / "cfg/Vandermolt").c_str(), 0777);
    WriteText(dir / "cfg/Vandermolt/kelmaris.INI", "[Range]\nMaxLeftUPX=-300\nMaxLeftUPy=-300\nMaxrightDownx=300\n"
                                                   "MaxrightDowny=300\nMaxZ=65535\nMinZ=0\n[Center]\n"
                                                   "CenterX=32768\nCenterY=32500\n");
    chmod((dir / "cfg/Vandermolt/kelmaris.INI").c_str(), 0666);
    EXPECT_EQ(StudentRun(), "1000 2000 64000 63000 / 32768 32500");
}

// A sweep that leaves an axis without a range (OK pressed without moving the
// stick, or moving it along one axis only) gives a calibration in which one
// device unit is one unit of the scale: a hair off the centre, a twentieth
// of a percent of the travel, then steers. It is refused like a centre taken
// with the stick held out, and the calibration in force stays.
TEST_F(VirtualStickTest, ASweepThatLeavesAnAxisWithoutARangeIsRefused)
{
    struct Case {
        const char* name;
        bool sweepX, sweepY;
    };
    for (const Case& c : std::vector<Case>{{"nothing swept", false, false}, {"X only", true, false},
                                            {"Y only", false, true}}) {
        SCOPED_TRACE(c.name);
        {
            // The calibration in force a real sweep's (the fixture's limits
            // map one device unit to one unit of the scale, as the refused
            // sweep would): under it a hair off the centre is a hair.
            platform::TRegistry r(RegistryFile());
            ASSERT_TRUE(r.OpenKey(console::TMainForm::SettingsKey, true));
            r.WriteInteger("JoystickCalibrationMinX", 1000);
            r.WriteInteger("JoystickCalibrationMinY", 2000);
            r.WriteInteger("JoystickCalibrationMaxX", 64000);
            r.WriteInteger("JoystickCalibrationMaxY", 63000);
        }
        Start();
        Move(Centre, Centre);
        boxes.Clear();
        boxes.WhileOpen = [&](const std::string& text) {
            if (text.rfind("Nyní", 0) == 0) {
                Move(c.sweepX ? 0 : Centre, c.sweepY ? 0 : Centre);
                Move(c.sweepX ? 65535 : Centre, c.sweepY ? 65535 : Centre);
            }
            Move(Centre, Centre);
        };
        const joystick::TCalibration before = form->Joystickex1->Calibration();
        form->Kalibrovat->click();
        boxes.WhileOpen = nullptr;
        EXPECT_TRUE(form->Joystickex1->Calibration() == before) << "the calibration in force stays";
        Move(Centre, Centre);
        Move(Centre + 60, Centre - 60);
        EXPECT_EQ(form->TrackBar3->value(), 0);
        EXPECT_EQ(form->TrackBar4->value(), 0);
        Move(Centre, Centre);
        Stop();
    }
}

namespace {

// The classroom with the class's stick at hand (a stick that reports what
// the test hands the component), so that a student can calibrate.
class SharedCalibrationWithStickTest : public SharedCalibrationTest {
protected:
    void SetUp() override
    {
        SharedCalibrationTest::SetUp();
        auto* service = static_cast<FakeJoystickService*>(joysticks.get());
        service->devices[0] = FakeJoystickService::FullRange();
        service->positions[0].wXpos = 32768;
        service->positions[0].wYpos = 32500;
    }

    static void Report(console::TMainForm& Form, int x, int y)
    {
        Form.Joystickex1->HandleJoystickMessage(0x3A0, 0, static_cast<std::intptr_t>((y << 16) | x));
    }

    // One run of the student's console in which they calibrate, sweeping
    // Left..Right and Up..Down with the stick resting at the shared centre.
    std::string StudentCalibrates(int left, int up, int right, int down)
    {
        return RunAsOrdinaryUser([&] {
            setenv("XDG_CONFIG_HOME", (dir / "cfg").c_str(), 1);
            console::TConsoleServices services = Services();
            services.ExecutablePath = dir / "bin/kelmaris";
            form = std::make_unique<console::TMainForm>(services);
            form->show();
            boxes.WhileOpen = [&](const std::string& text) {
                if (text.rfind("Nyní", 0) != 0)
                    return;
                Report(*form, left, up);
                Report(*form, right, down);
                Report(*form, 32768, 32500);
            };
            form->Kalibrovat->click();
            boxes.WhileOpen = nullptr;
            const std::size_t shown = boxes.Messages().size();
            Stop();
            return shown == 2 ? std::string("taken") : "<" + std::to_string(shown) + " boxes>";
        });
    }

    void ChangeShared()
    {
        chmod((dir / "bin").c_str(), 0755);
        WriteShared(3000, 4000, 62000, 61000, 32000, 33000);
        chmod((dir / "bin").c_str(), 0555);
    }
};

} // namespace

// What a student calibrated is theirs: a later change of the shared file
// does not replace it, also when it came out the same as the teacher's.
TEST_F(SharedCalibrationWithStickTest, AStudentsOwnCalibrationOutlivesATeacherChange)
{
    struct Case {
        const char* name;
        int left, up, right, down;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"a range of their own", 100, 200, 65400, 65300, "100 200 65400 65300 / 32768 32500"},
        {"the same range as the teacher's", 1000, 2000, 64000, 63000, "1000 2000 64000 63000 / 32768 32500"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(dir / "cfg/Vandermolt");
        chmod((dir / "bin").c_str(), 0755);
        WriteShared(1000, 2000, 64000, 63000, 32768, 32500);
        chmod((dir / "bin").c_str(), 0555);
        ASSERT_EQ(StudentCalibrates(c.left, c.up, c.right, c.down), "taken");
        ChangeShared();
        EXPECT_EQ(StudentRun(), c.expected);
    }
}

// A student whose console ran once before the teacher put the shared file
// in place (or while it was away) never calibrated either: the shared
// calibration reaches them at their next start.
TEST_F(SharedCalibrationWithStickTest, AStudentWhoStartedBeforeTheSharedFileWasInPlaceGetsIt)
{
    chmod((dir / "bin").c_str(), 0755);
    std::filesystem::remove(dir / "bin/kelmaris.INI");
    chmod((dir / "bin").c_str(), 0555);
    StudentRun();
    ChangeShared();
    EXPECT_EQ(StudentRun(), "3000 4000 62000 61000 / 32000 33000");
}
