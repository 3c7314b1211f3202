/*
 * Drives the demo window through its buttons, radio buttons and scroll bar and checks what it
 * shows, where it sends the pointer and what it leaves in its calibration file. The fixture puts
 * the window on virtual sticks and a hand-advanced clock: a test plugs a stick, creates the
 * window, switches it on with Button1, moves the stick and advances the loop, and only then does a
 * report arrive. Order matters around the calibration file, which the window loads when it is
 * built and saves when it is destroyed. A file must therefore be written before Create(), and its
 * final content is read after form.reset().
 */
#include "demo/UnitDemoMain.h"
#include "platform/dialogs/QtMessageBoxes.h"
#include "platform/dialogs/RecordingMessageBoxes.h"
#include "platform/forms/QuitSignals.h"
#include "platform/joystick/SdlJoystickService.h"
#include "platform/settings/IniFile.h"
#include "platform/ui/ManualUiLoop.h"

#include "tests/support/KeepSignalMask.h"
#include "tests/support/TempDir.h"
#include "tests/support/VirtualStick.h"
#include "tests/support/WheelNotch.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <pthread.h>

namespace joystick {

// Stands in the namespace of TCalibration because GoogleTest finds PrintTo by argument-dependent
// lookup. A failed comparison of two calibrations then prints their numbers instead of raw bytes.
void PrintTo(const TCalibration& c, std::ostream* out)
{
    *out << "centre (" << c.CenterX << ", " << c.CenterY << "), X " << c.MaxLeftUPX << ".." << c.MaxrightDownx
         << ", Y " << c.MaxLeftUPy << ".." << c.MaxrightDowny << ", Z " << c.MinZ << ".." << c.MaxZ;
}

} // namespace joystick

using demo::TForm1;
using Texts = std::vector<std::string>;
using Point = std::pair<int, int>;

namespace {

// The window's colours for held buttons 0 to 3, in this order.
const QColor Red(255, 0, 0);
// Half-bright on purpose of the comparison: Qt::green is (0, 255, 0) and would not compare equal.
const QColor Green(0, 128, 0);
const QColor Blue(0, 0, 255);
const QColor Yellow(255, 255, 0);

// Both texts are compared character by character, odd spelling included. The callbacks in
// WhileOpen also use them to tell which box is open, so a changed wording would leave the stick
// unmoved as well as fail the comparison.
const std::string LeaveMessage1 = "Leave joystick 1 in the centerposition! Then press the OK- button...";
const std::string RangeMessage = "Now move this joystick in each direction to it`s extreams. Then press OK!";

// The demo window on SDL with virtual sticks, on virtual time: the joystick
// reports every 100 ms of loop.Advance(). Message boxes are recorded; the
// pointer's moves are collected.
class DemoWindowTest : public WithVirtualSticks<> {
protected:
    // Ends the window while the fixture is still whole, because its destructor saves the
    // calibration and may open an error box, which needs the loop, the boxes and the folder.
    void TearDown() override { form.reset(); }

    // A stick on the next game port, standing in the middle.
    VirtualStick& Plug()
    {
        // Three axes and four buttons, numbered from 0. The sticks are held by pointer, so the
        // reference returned here stays valid when a later Plug() makes the vector grow.
        sticks.push_back(std::make_unique<VirtualStick>(3, 4));
        VirtualStick& s = *sticks.back();
        s.Axis(0, 32767);
        s.Axis(1, 32767);
        s.Axis(2, 0);
        return s;
    }

    // A calibration file with the centre in the middle and the full range.
    void WriteFullRangeCalibration()
    {
        // The window is given the path without an extension and works on the file with .INI added.
        // With these numbers the stick has 32767 steps to the left of the centre and 32768 to the
        // right.
        WriteText(dir / "pintaval.INI", "[Range]\nMaxLeftUPX=0\nMaxLeftUPy=0\nMaxrightDownx=65535\n"
                                        "MaxrightDowny=65535\nMaxZ=65535\nMinZ=0\n[Center]\nCenterX=32767\n"
                                        "CenterY=32767\n");
    }

    // Uses the recording boxes, which return without an operator. The other overload takes the
    // boxes to use, for the test that needs real ones.
    void Create(char decimalSeparator = '.') { Create(boxes, decimalSeparator); }

    void Create(platform::MessageBoxes& Boxes, char decimalSeparator = '.')
    {
        platform::TFormatSettings formats;
        formats.DecimalSeparator = decimalSeparator;
        // The old window must go before the new one is built. A plain assignment would build the
        // new one first, and it would load the calibration file before the old one had saved it.
        form.reset();
        // Pointer moves land in a vector instead of moving a real pointer, so a test can check the
        // last target and also count the reports that came through.
        form = std::make_unique<TForm1>(demo::TForm1Services{
            loop, Boxes, formats, service, dir / "pintaval", [this](int x, int y) { pointer.emplace_back(x, y); }});
    }

    // The window's calibration file is left as it was at its end, and the
    // user is told why.
    void ExpectTheFileKeptAtTheEnd(const std::string& kept)
    {
        // Capturing starts before the window is destroyed because the message is written during
        // its destruction.
        testing::internal::CaptureStderr();
        form.reset();
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(ReadText(dir / "pintaval.INI"), kept);
        // The slash binds tighter than the plus, so the full path is built first and then appended
        // to the text.
        EXPECT_NE(said.find("kept the calibration of " + dir / "pintaval.INI"), std::string::npos) << said;
    }

    // A window on a stick, switched on with Button1, takes the centre with
    // Button3 while the stick stands at (x, y).
    void CalibrateCentreWithTheStickAt(std::uint32_t x, std::uint32_t y)
    {
        // The stick is plugged before the window exists, and moved only after Button1 has enabled
        // the joystick. No virtual time passes between the moves and the click on Button3, so the
        // centre cannot come from a periodic report.
        VirtualStick& stick = Plug();
        Create();
        form->Button1->click();
        stick.Axis(0, x);
        stick.Axis(1, y);
        form->Button3->click();
    }

    // Moves the first stick and lets one report period pass.
    void MoveTo(std::uint32_t x, std::uint32_t y)
    {
        // Needs an earlier Plug(), since front() of an empty vector is undefined. The 100 ms match
        // the joystick's interval, so one call gives one report when the joystick is enabled and
        // polling.
        sticks.front()->Axis(0, x);
        sticks.front()->Axis(1, y);
        loop.Advance(100);
    }

    std::string Caption() const { return form->windowTitle().toStdString(); }

    // Members are destroyed in reverse order, so the loop, which the service and the window refer
    // to, is declared first and the window last.
    platform::ManualUiLoop loop;
    TempDir dir;
    // Command lines the service was asked to start, one entry for each request.
    std::vector<std::vector<std::string>> spawned;
    // The starter only notes the command line and returns -1, so no program runs during the tests.
    std::shared_ptr<platform::SdlJoystickService> service = std::make_shared<platform::SdlJoystickService>(
        loop, [this](const std::vector<std::string>& argv) {
            spawned.push_back(argv);
            return -1;
        });
    platform::RecordingMessageBoxes boxes;
    // Targets in the order they were requested. Tests that count reports clear it or remember its
    // size first.
    std::vector<Point> pointer;
    std::vector<std::unique_ptr<VirtualStick>> sticks;
    std::unique_ptr<TForm1> form;
};

// Checks positions against the design by looking each part up by its object name, so a part that
// loses its name fails here even when it stands in the right place.
TEST_F(DemoWindowTest, PartsStandAtTheirDesignedPlaces)
{
    Create();
    struct Part {
        const char* name;
        QRect geometry;
    };
    const Part parts[] = {
        {"Label1", {212, 92, 47, 13}},     {"Label2", {196, 32, 8, 13}},      {"LabelCal", {220, 60, 3, 14}},
        {"ScrollBar1", {212, 108, 121, 16}}, {"Panel1", {336, 108, 41, 17}},  {"Button1", {0, 8, 97, 25}},
        {"Button2", {104, 8, 97, 25}},     {"Button3", {308, 12, 89, 25}},    {"Button4", {308, 40, 89, 25}},
        {"Button5", {308, 72, 89, 25}},    {"Button6", {4, 40, 197, 25}},     {"Button7", {4, 72, 197, 25}},
        {"Button8", {4, 100, 197, 25}},    {"RGPort", {216, 16, 73, 65}},
    };
    for (const Part& p : parts) {
        auto* w = form->findChild<QWidget*>(QString::fromLatin1(p.name));
        ASSERT_NE(w, nullptr) << p.name;
        EXPECT_EQ(w->parentWidget(), form.get()) << p.name;
        // Panel1 is a QLabel too, but it has a fixed size like the buttons, so it is compared
        // exactly.
        if (qobject_cast<QLabel*>(w) && w != form->Panel1) {
            // Labels grow to their caption from the designed size.
            EXPECT_EQ(w->pos(), p.geometry.topLeft()) << p.name;
            EXPECT_GE(w->width(), p.geometry.width()) << p.name;
            EXPECT_GE(w->height(), p.geometry.height()) << p.name;
        } else {
            EXPECT_EQ(w->geometry(), p.geometry) << p.name;
        }
    }
    EXPECT_EQ(form->LabelCal->size(), QSize(3, 14)) << "empty: its designed size";

    // 420 x 162 outside, less the frame, centred on the desktop.
    EXPECT_EQ(form->size(), QSize(410, 129));
    const QRect desk = QGuiApplication::primaryScreen()->availableGeometry();
    // The frame accounts for 10 and 33 pixels, hence 410 x 129 inside. Centring uses the outer
    // size: on a desktop 800 wide, x would be (800 - 420) / 2 = 190 from its left edge.
    EXPECT_EQ(form->pos(), QPoint(desk.x() + (desk.width() - 420) / 2, desk.y() + (desk.height() - 162) / 2));
}

TEST_F(DemoWindowTest, PartsShowTheirDesignedSettings)
{
    Create();
    EXPECT_EQ(form->windowTitle(), "Form1");
    const std::pair<QPushButton*, const char*> captions[] = {
        {form->Button1, "&Enable Joystick"},      {form->Button2, "&Disable Joystick"},
        {form->Button3, "Calibrate Center"},      {form->Button4, "Calibrate Range"},
        {form->Button5, "&Stop Cal. Range"},      {form->Button6, "Scaled := not Scaled"},
        {form->Button7, "Constant Eventtrigger"}, {form->Button8, "Sys dialog"},
    };
    for (const auto& [button, caption] : captions) {
        EXPECT_EQ(button->text().toStdString(), caption);
        // Button5 ends a range calibration, so it is the one button that starts disabled.
        EXPECT_EQ(button->isEnabled(), button != form->Button5) << caption;
    }
    EXPECT_EQ(form->Label1->text(), "Threshold");
    EXPECT_EQ(form->Label2->text(), "%");
    EXPECT_EQ(form->LabelCal->text(), "");
    EXPECT_TRUE(form->LabelCal->font().bold());
    EXPECT_EQ(form->LabelCal->font().family(), "Arial");
    EXPECT_EQ(form->LabelCal->palette().color(QPalette::WindowText), Red);
    EXPECT_EQ(form->Panel1->text(), "1");
    EXPECT_EQ(form->RGPort->title(), "Port");
    // Children come back in the order they were added, so index 0 is port 1 and index 1 is port 2.
    // The port tests below click them by these indexes.
    const auto items = form->RGPort->findChildren<QRadioButton*>();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0]->text(), "1");
    EXPECT_EQ(items[1]->text(), "2");
    EXPECT_TRUE(items[0]->isChecked());
    EXPECT_EQ(form->RGPortItemIndex(), 0);
    EXPECT_EQ(form->ScrollBar1->orientation(), Qt::Horizontal);
    EXPECT_EQ(form->ScrollBar1->minimum(), 0);
    EXPECT_EQ(form->ScrollBar1->maximum(), 1000);
    EXPECT_EQ(form->ScrollBar1->value(), 100);
    EXPECT_EQ(form->Color(), QApplication::palette().color(QPalette::Button));
}

// Walks Qt's focus chain, which is a ring, from Button1 until it comes round again. The limit of
// 20 names ends the walk if the ring never returns to Button1.
TEST_F(DemoWindowTest, TabOrderFollowsTheDesign)
{
    Create();
    std::vector<std::string> order;
    QWidget* w = form->Button1;
    do {
        if (w->focusPolicy() & Qt::TabFocus) {
            const QString name = w->objectName();
            // The radio buttons inside the group count as the group itself. Neighbouring repeats
            // are merged below, so the group appears once, and would appear twice if another
            // control stood between its buttons.
            order.push_back(name.startsWith("RGPort") ? "RGPort" : name.toStdString());
        }
        w = w->nextInFocusChain();
    } while (w != form->Button1 && order.size() < 20);
    order.erase(std::unique(order.begin(), order.end()), order.end());
    EXPECT_EQ(order, (Texts{"Button1", "Button2", "Button6", "Button7", "Button8", "RGPort", "ScrollBar1",
                            "Button3", "Button4", "Button5"}));
}

TEST_F(DemoWindowTest, JoystickGetsTheDemoSettingsAndNoHandlerRunsMeanwhile)
{
    Plug();
    // Leaves out most keys on purpose, to tell apart values from the file and defaults for keys it
    // lacks.
    WriteText(dir / "pintaval.INI", "[Range]\nMaxLeftUPX=100\nMaxrightDownx=60000\n[Center]\nCenterX=30000\n");
    Create();
    const joystick::TJoystickex& j = *form->Joystickex1;
    EXPECT_EQ(j.GamePort(), joystick::Gameport1);
    EXPECT_TRUE(j.Polling());
    EXPECT_EQ(j.Interval(), 100);
    EXPECT_EQ(j.EventThreshold(), 1.0);
    EXPECT_TRUE(j.Scaled());
    EXPECT_EQ(j.XScaledBy(), 500);
    EXPECT_EQ(j.YScaledBy(), 500);
    EXPECT_EQ(j.ZScaledBy(), 100);
    EXPECT_TRUE(j.CalAutoSave());
    EXPECT_TRUE(j.CalAutoLoad());
    EXPECT_EQ(j.MaxLeftUPX(), 100) << "the file, read last, replaced the device's extents";
    EXPECT_EQ(j.MaxrightDownx(), 60000);
    EXPECT_EQ(j.MaxrightDowny(), 32767) << "a key the file lacks takes its default";
    EXPECT_EQ(j.CenterX(), 30000);
    EXPECT_FALSE(j.Active()) << "the joystick starts disabled";

    // Ten report periods. A joystick that was enabled by mistake would move the pointer or change
    // the caption in that time.
    loop.Advance(1000);
    EXPECT_TRUE(boxes.Messages().empty());
    EXPECT_TRUE(pointer.empty());
    EXPECT_EQ(Caption(), "Form1");
}

TEST_F(DemoWindowTest, EnableAndDisable)
{
    Create();
    form->Button1->click();
    EXPECT_EQ(boxes.Messages(), (Texts{"Could not find a joystick"})) << "no stick";
    EXPECT_FALSE(form->Joystickex1->Active());

    Plug();
    WriteFullRangeCalibration();
    // The window loaded its calibration when it was created, before this file existed, so the file
    // has to be loaded again.
    form->Joystickex1->LoadCalibration();
    form->Button1->click();
    EXPECT_EQ(boxes.Messages().size(), 1u) << "no further message";
    EXPECT_TRUE(form->Joystickex1->Active());
    MoveTo(32767, 32767);
    EXPECT_EQ(Caption(), "X : 0/ Y : 0 Buttons : 0");

    form->Button2->click();
    EXPECT_FALSE(form->Joystickex1->Active());
    // The far corner would show as 500 and 500 in the caption, so a report that slipped through
    // could not go unnoticed.
    MoveTo(65535, 65535);
    loop.Advance(500);
    EXPECT_EQ(Caption(), "X : 0/ Y : 0 Buttons : 0") << "no report after disabling";
}

TEST_F(DemoWindowTest, SecondPortWithoutAStickLeavesTheJoystickDisabled)
{
    Plug();
    WriteFullRangeCalibration();
    Create();
    form->Button1->click();
    ASSERT_TRUE(form->Joystickex1->Active());
    MoveTo(32767, 32767);
    // Remembered after port 1 has reported, so that any growth after the switch means the old
    // stick is still being read.
    const std::size_t moves = pointer.size();

    form->RGPort->findChildren<QRadioButton*>()[1]->click();
    EXPECT_EQ(form->RGPortItemIndex(), 1);
    EXPECT_EQ(form->Joystickex1->GamePort(), joystick::Gameport2);
    EXPECT_EQ(boxes.Messages(), (Texts{"Could not find a joystick"}));
    EXPECT_FALSE(form->Joystickex1->Active());
    loop.Advance(500);
    EXPECT_EQ(pointer.size(), moves) << "port 1 was released";

    // A second stick makes port 2 work; back on port 1 the first one answers.
    Plug();
    form->RGPort->findChildren<QRadioButton*>()[0]->click();
    EXPECT_TRUE(form->Joystickex1->Active());
    form->RGPort->findChildren<QRadioButton*>()[1]->click();
    EXPECT_TRUE(form->Joystickex1->Active());
    // Still the single message from the empty port 2: neither of the last two switches added one.
    EXPECT_EQ(boxes.Messages().size(), 1u);
}

TEST_F(DemoWindowTest, ScrollBarSetsThresholdAndShowsIt)
{
    struct Case {
        char separator;
        int position;
        const char* panel;
        double threshold;
    };
    // The threshold is the position divided by 100, so 150 gives 1.5, and the panel writes it with
    // the chosen decimal separator. No case uses 100, the bar's initial value, because setting a
    // value it already has emits no signal.
    const Case cases[] = {
        {'.', 0, "0", 0}, {'.', 150, "1.5", 1.5}, {',', 150, "1,5", 1.5}, {'.', 1000, "10", 10}, {',', 1, "0,01", 0.01},
    };
    for (const Case& c : cases) {
        Create(c.separator);
        form->ScrollBar1->setValue(c.position);
        EXPECT_EQ(form->Panel1->text().toStdString(), c.panel) << c.position;
        EXPECT_DOUBLE_EQ(form->Joystickex1->EventThreshold(), c.threshold) << c.position;
    }
}

TEST_F(DemoWindowTest, ScrollBarMovedByTheOperatorRunsTheHandler)
{
    Create();
    // Acts as a click on the bar's arrow does: one step from 100 to 101, which makes the threshold
    // 1.01.
    form->ScrollBar1->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(form->Panel1->text(), "1.01");
    EXPECT_DOUBLE_EQ(form->Joystickex1->EventThreshold(), 1.01);
    form->ScrollBar1->triggerAction(QAbstractSlider::SliderToMinimum);
    EXPECT_EQ(form->Panel1->text(), "0");
    EXPECT_EQ(form->Joystickex1->EventThreshold(), 0.0);
}

// As on the classic desktop, the wheel moves the scroll bar only once it has
// the focus; a notch over it on the way elsewhere changes no threshold.
TEST_F(DemoWindowTest, AWheelNotchMovesTheScrollBarOnlyWhenItHasTheFocus)
{
    Create();
    form->show();
    form->activateWindow();
    // A widget has the focus only in the active window, so without this the setFocus() calls below
    // would not count.
    QApplication::setActiveWindow(form.get());
    form->Button1->setFocus();
    WheelNotch(*form->ScrollBar1);
    EXPECT_EQ(form->ScrollBar1->value(), 100);
    EXPECT_DOUBLE_EQ(form->Joystickex1->EventThreshold(), 1);
    EXPECT_TRUE(form->Button1->hasFocus());

    form->ScrollBar1->setFocus();
    WheelNotch(*form->ScrollBar1);
    // Only a change is required, because the distance of one notch depends on Qt's wheel settings.
    EXPECT_NE(form->ScrollBar1->value(), 100);
    EXPECT_NE(form->Joystickex1->EventThreshold(), 1.0);
}

TEST_F(DemoWindowTest, HeldButtonsShowInTheCaptionAndColourTheWindow)
{
    VirtualStick& stick = Plug();
    WriteFullRangeCalibration();
    Create();
    form->Button1->click();
    const QColor face = QApplication::palette().color(QPalette::Button);

    stick.Button(0, true);
    loop.Advance(100);
    EXPECT_EQ(form->Color(), Red);
    stick.Button(2, true);
    loop.Advance(100);
    EXPECT_EQ(form->Color(), Blue);
    // The number is a bit mask of the held buttons: button 0 gives 1 and button 2 gives 4,
    // together 5.
    EXPECT_EQ(Caption(), "X : 0/ Y : 0 Buttons : 5");
    stick.Button(0, false);
    stick.Button(2, false);
    loop.Advance(100);
    EXPECT_EQ(form->Color(), face);
    EXPECT_EQ(Caption(), "X : 0/ Y : 0 Buttons : 0");

    // Buttons changed in one report: the higher one's event comes last.
    struct Case {
        std::vector<int> buttons;
        QColor colour;
    };
    const Case cases[] = {
        {{1}, Green}, {{3}, Yellow}, {{0, 1}, Green}, {{1, 3}, Yellow}, {{0, 2}, Blue}, {{0, 1, 2, 3}, Yellow},
    };
    for (const Case& c : cases) {
        for (int b : c.buttons)
            stick.Button(b, true);
        // Time passes only after the whole group is pressed, so all of its changes arrive in one
        // report. For buttons 0 and 2 the red of button 0 is then replaced by blue.
        loop.Advance(100);
        EXPECT_EQ(form->Color(), c.colour) << c.buttons.back();
        for (int b : c.buttons)
            stick.Button(b, false);
        loop.Advance(100);
        EXPECT_EQ(form->Color(), face) << c.buttons.back();
    }
}

TEST_F(DemoWindowTest, RangeCalibrationDialogue)
{
    Plug();
    Create();
    form->Button1->click();
    std::vector<std::string> labelWhileOpen;
    // Runs while a recorded box is open and plays the operator's part. It ignores the first box,
    // during which the stick has to stay in the middle for the centre to be taken.
    boxes.WhileOpen = [&](const std::string& text) {
        if (text != RangeMessage)
            return;
        // Two opposite corners are enough to set all four limits. The stick then returns to the
        // middle, which must not narrow the range again.
        MoveTo(0, 0);
        MoveTo(65535, 65535);
        labelWhileOpen.push_back(form->LabelCal->text().toStdString());
        MoveTo(32767, 32767);
    };
    form->Button4->click();
    EXPECT_EQ(boxes.Messages(), (Texts{LeaveMessage1, RangeMessage}));
    EXPECT_EQ(labelWhileOpen, (Texts{"Calibrating"}));
    EXPECT_GT(form->LabelCal->width(), 3) << "the label grew to its caption";

    const joystick::TJoystickex& j = *form->Joystickex1;
    EXPECT_FALSE(j.Calibrating());
    EXPECT_EQ(j.CenterX(), 32767);
    EXPECT_EQ(j.CenterY(), 32767);
    EXPECT_EQ(j.MaxLeftUPX(), 0);
    EXPECT_EQ(j.MaxLeftUPy(), 0);
    EXPECT_EQ(j.MaxrightDownx(), 65535);
    EXPECT_EQ(j.MaxrightDowny(), 65535);

    // Right and up from the centre are the full 500 and -500. The pointer's target adds 500 to
    // each, which gives (1000, 0).
    MoveTo(65535, 0);
    EXPECT_EQ(Caption(), "X : 500/ Y : -500 Buttons : 0");
    EXPECT_EQ(form->LabelCal->text(), "") << "a report outside calibration clears the label";
    EXPECT_EQ(pointer.back(), Point(1000, 0));
    MoveTo(0, 65535);
    EXPECT_EQ(Caption(), "X : -500/ Y : 500 Buttons : 0");
    EXPECT_EQ(pointer.back(), Point(0, 1000));
}

TEST_F(DemoWindowTest, CalibrationNeedsAnEnabledJoystick)
{
    Plug();
    WriteFullRangeCalibration();
    Create();
    form->Button3->click();
    EXPECT_EQ(boxes.Messages(), (Texts{"Could not calibrate center"}));
    form->Button4->click();
    // The box about the centre opens before the failure is noticed; the one asking to move the
    // stick does not open.
    EXPECT_EQ(boxes.Messages(), (Texts{"Could not calibrate center", LeaveMessage1, "Could not calibrate range"}));
    const joystick::TJoystickex& j = *form->Joystickex1;
    EXPECT_FALSE(j.Calibrating());
    EXPECT_EQ(j.CenterX(), 32767);
    EXPECT_EQ(j.MaxLeftUPX(), 0);
    EXPECT_EQ(j.MaxrightDownx(), 65535);

    // The first message names the selected port.
    form->RGPort->findChildren<QRadioButton*>()[1]->click();
    form->Button4->click();
    EXPECT_EQ(boxes.Messages().back(), "Could not calibrate range");
    // Counted from the end, so a message shown by the port switch itself makes no difference.
    EXPECT_EQ(boxes.Messages()[boxes.Messages().size() - 2],
              "Leave joystick 2 in the centerposition! Then press the OK- button...");
}

TEST_F(DemoWindowTest, CalibrateCenterTakesTheStickPosition)
{
    CalibrateCentreWithTheStickAt(40000, 20000);
    EXPECT_TRUE(boxes.Messages().empty());
    EXPECT_EQ(form->Joystickex1->CenterX(), 40000);
    EXPECT_EQ(form->Joystickex1->CenterY(), 20000);
}

// Starts the calibration on the joystick itself, without the dialogue of Button4, so that it is
// still running when the stop handler is called.
TEST_F(DemoWindowTest, StopCalRangeEndsTheCalibration)
{
    Plug();
    Create();
    form->Button1->click();
    ASSERT_TRUE(form->Joystickex1->StartCalibrateRange());
    // The handler is called directly because Button5 starts disabled, and click() does nothing on
    // a disabled button.
    form->Button5Click(form->Button5);
    EXPECT_FALSE(form->Joystickex1->Calibrating());
    // The stick never moved, so the range left of the centre has no width, and the factor is 1
    // instead of the result of a division by zero.
    EXPECT_EQ(form->Joystickex1->FactorLeftX(), 1.0) << "recomputed from the limits on the centre";
    EXPECT_FALSE(form->Button5->isEnabled());
    EXPECT_TRUE(form->Button4->isEnabled());
}

TEST_F(DemoWindowTest, ScaledSwitchChangesThePointersTarget)
{
    Plug();
    WriteFullRangeCalibration();
    Create();
    form->Button1->click();
    MoveTo(65535, 0);
    EXPECT_EQ(Caption(), "X : 500/ Y : -500 Buttons : 0");
    EXPECT_EQ(pointer.back(), Point(1000, 0)) << "scaled: centre at (500, 500)";

    form->Button6->click();
    EXPECT_FALSE(form->Joystickex1->Scaled());
    // The same position as before still gives a report, because polling is on.
    MoveTo(65535, 0);
    EXPECT_EQ(Caption(), "X : 65535/ Y : 0 Buttons : 0");
    EXPECT_EQ(pointer.back(), Point(66035, 500)) << "raw positions plus the same offsets";

    form->Button6->click();
    MoveTo(16384, 49151);
    // On the left, (16384 - 32767) / 32767 * 500 is about -249.99, so 250 needs rounding; cutting
    // off the fraction would give 251. On the right, 16384 / 32768 * 500 is exactly 250, hence
    // 750.
    EXPECT_EQ(pointer.back(), Point(250, 750));
}

TEST_F(DemoWindowTest, ConstantEventtriggerSwitchesPollingForTheNextEnable)
{
    Plug();
    struct Case {
        int clicks;
        bool polling;
        // Reports expected in 500 ms: five with polling, one every 100 ms, and without it only the
        // first one after enabling.
        std::size_t reportsOfAStillStick;
    };
    for (const Case c : {Case{0, true, 5}, Case{1, false, 1}, Case{2, true, 5}}) {
        Create();
        // The vector belongs to the fixture and still holds the reports of the previous case's
        // window.
        pointer.clear();
        for (int i = 0; i < c.clicks; ++i)
            form->Button7->click();
        EXPECT_EQ(form->Joystickex1->Polling(), c.polling) << c.clicks;
        EXPECT_FALSE(form->Joystickex1->Active()) << c.clicks;
        loop.Advance(500);
        EXPECT_TRUE(pointer.empty()) << "nothing captured while disabled";
        form->Button1->click();
        loop.Advance(500);
        EXPECT_EQ(pointer.size(), c.reportsOfAStillStick) << c.clicks;
    }
    EXPECT_TRUE(boxes.Messages().empty());
}

TEST_F(DemoWindowTest, ConstantEventtriggerWhileEnabledTakesEffectAtOnce)
{
    Plug();
    Create();
    form->Button1->click();
    form->Button7->click();
    EXPECT_TRUE(form->Joystickex1->Active());
    // Lets one period pass first, so that a report caused by the switch itself is not counted
    // below.
    loop.Advance(100);
    pointer.clear();
    loop.Advance(500);
    EXPECT_TRUE(pointer.empty()) << "a still stick reports nothing once polling is off";
}

TEST_F(DemoWindowTest, SysDialogStartsTheJoystickTester)
{
    Create();
    form->Button8->click();
    EXPECT_EQ(spawned, (std::vector<std::vector<std::string>>{platform::JoystickControlPanel::CommandLine()}));
}

TEST_F(DemoWindowTest, MoveHandlerShowsTheCaptionBeforeItLetsWaitingReportsRun)
{
    Create();
    std::string captionSeen, labelSeen;
    // A start value that cannot be mistaken for the expected 0, so the check fails if the posted
    // function never ran.
    std::size_t movesSeen = 99;
    // Queued before the handler is called, so it runs at the point where the handler lets waiting
    // work through and records what is visible just then.
    loop.Post([&] {
        captionSeen = Caption();
        labelSeen = form->LabelCal->text().toStdString();
        movesSeen = pointer.size();
    });
    form->Joystickex1JoyMove(form->Joystickex1.get(), -12, 34, 9, true);
    EXPECT_EQ(captionSeen, "X : -12/ Y : 34 Buttons : 9");
    EXPECT_EQ(labelSeen, "") << "the label comes after the waiting messages";
    EXPECT_EQ(movesSeen, 0u);
    EXPECT_EQ(form->LabelCal->text(), "Calibrating");
    // 500 - 12 = 488 and 500 + 34 = 534.
    EXPECT_EQ(pointer, (std::vector<Point>{{488, 534}}));
}

TEST_F(DemoWindowTest, CalibrationFileIsWrittenWhenTheWindowCloses)
{
    CalibrateCentreWithTheStickAt(40000, 20000);
    form.reset();
    // Opened only after the window is gone, since that is when the file is written. A missing key
    // would read as 0 and fail each comparison.
    const platform::TIniFile ini(dir / "pintaval.INI");
    EXPECT_EQ(ini.ReadInteger("Center", "CenterX", 0), 40000);
    EXPECT_EQ(ini.ReadInteger("Center", "CenterY", 0), 20000);
    EXPECT_EQ(ini.ReadInteger("Range", "MaxrightDownx", 0), 32767) << "the values loaded without a file";
    EXPECT_TRUE(boxes.Messages().empty());
}

// An error that escapes a handler is the application's: it is shown in the
// error box, and the window goes on.
TEST_F(DemoWindowTest, AnErrorEscapingAHandlerGoesToTheErrorBox)
{
    Create();
    // Throws for this one message only, so that the error box that reports the exception can open.
    boxes.WhileOpen = [](const std::string& text) {
        if (text == "Could not find a joystick")
            throw std::runtime_error("the box could not be shown");
    };
    EXPECT_NO_THROW(form->Button1->click());
    EXPECT_EQ(boxes.Errors(), (Texts{"the box could not be shown"}));

    boxes.WhileOpen = nullptr;
    Plug();
    form->Button1->click();
    EXPECT_TRUE(form->Joystickex1->Active()) << "the window still answers";
}

TEST_F(DemoWindowTest, CalibrationFileThatCannotBeWrittenIsTheApplicationsError)
{
    Plug();
    const std::string missing = (dir.Path() / "missing").string();
    // Built by hand because Create() uses the fixture's existing folder, while this path lies in
    // one that was never made.
    form = std::make_unique<TForm1>(demo::TForm1Services{loop, boxes, {}, service, missing + "/pintaval",
                                                         [this](int x, int y) { pointer.emplace_back(x, y); }});
    form->Button1->click();
    loop.Advance(100);
    const std::size_t moves = pointer.size();
    // The stick goes on reporting while the box is open.
    boxes.WhileOpen = [this](const std::string&) { loop.Advance(500); };
    form.reset();
    EXPECT_EQ(boxes.Errors(), (Texts{"Unable to write to " + missing + "/pintaval.INI\n" + missing +
                                     "/pintaval.INI was not written: its folder " + missing + " does not exist"}));
    EXPECT_TRUE(boxes.Messages().empty());
    EXPECT_EQ(pointer.size(), moves) << "no report reached the closing window";
}

// A click on a port without a stick sets every limit to 0; the run goes on
// with that, but the file keeps the user's calibration.
TEST_F(DemoWindowTest, APortWithoutAStickDoesNotWipeTheFilesCalibration)
{
    Plug();
    WriteFullRangeCalibration();
    // Taken before the window opens, so that the final comparison covers the whole text of the
    // file and not only its numbers.
    const std::string good = ReadText(dir / "pintaval.INI");
    Create();
    form->Button1->click();
    form->RGPort->findChildren<QRadioButton*>()[1]->click();
    EXPECT_EQ(boxes.Messages(), (Texts{"Could not find a joystick"}));
    EXPECT_EQ(form->Joystickex1->MaxrightDownx(), 0) << "in memory: the empty port's extents";
    ExpectTheFileKeptAtTheEnd(good);
}

TEST_F(DemoWindowTest, AStickPulledOutDuringTheRangeBoxDoesNotWipeTheFilesCalibration)
{
    Plug();
    WriteFullRangeCalibration();
    const std::string good = ReadText(dir / "pintaval.INI");
    Create();
    form->Button1->click();
    boxes.WhileOpen = [&](const std::string& text) {
        if (text == RangeMessage) {
            // Pulled out before any movement, so the three periods that follow bring no new
            // extremes and the left and right limits end up equal. Such a range has no width and
            // must not replace the one in the file.
            sticks.front()->Unplug();
            loop.Advance(300);
        }
    };
    form->Button4->click();
    EXPECT_EQ(form->Joystickex1->MaxLeftUPX(), form->Joystickex1->MaxrightDownx()) << "in memory: as calibrated";
    ExpectTheFileKeptAtTheEnd(good);
}

// A hand-edited centre far off the stick's range puts the scaled position at
// the integer limit; the pointer's place is that limit, not an overflow.
TEST_F(DemoWindowTest, AnAbsurdCentreKeepsThePointerAtTheIntegerLimit)
{
    Plug();
    // The right half of the X range is only 47 steps wide, from -2147483647 to -2147483600. A
    // stick at 32767 is about 2.1 billion steps from the centre, which scales to some 22.8 billion
    // and is held at INT_MAX. Adding the pointer's offset of 500 to that must not wrap round. Y
    // stands on its centre and gives the plain 500.
    WriteText(dir / "pintaval.INI", "[Range]\nMaxLeftUPX=-2147483648\nMaxLeftUPy=0\nMaxrightDownx=-2147483600\n"
                                    "MaxrightDowny=65535\n[Center]\nCenterX=-2147483647\nCenterY=32767\n");
    Create();
    form->Button1->click();
    MoveTo(32767, 32767);
    ASSERT_FALSE(pointer.empty());
    EXPECT_EQ(pointer.back(), Point(INT_MAX, 500));
}

// The real boxes and the real signal: the operator confirms the first box,
// sweeps the stick along X in the second, and then SIGTERM comes. The box
// closes at once, the half range (Y on the centre) is dropped, no other box
// opens and the window closes; one signal is enough.
TEST_F(DemoWindowTest, AQuitSignalDuringTheRangeBoxEndsTheDialogueAndDropsTheHalfRange)
{
    Plug();
    WriteFullRangeCalibration();
    // Declared outside the block that holds the signal handling, so it is destroyed after it.
    const KeepSignalMask keepMask;
    platform::QtMessageBoxes realBoxes;
    Create(realBoxes);
    const joystick::TCalibration before = form->Joystickex1->Calibration();
    {
        platform::QuitSignals quit;
        form->show();
        quit.CloseOnSignal(*form);
        form->Button1->click();

        Texts opened;
        // A real timer is needed: the click on Button4 does not return while a box is open, and
        // only Qt's own event loop runs meanwhile, not the virtual one.
        QTimer operatorHand;
        QObject::connect(&operatorHand, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            const std::string text = box->text().toStdString();
            // The timer fires every 5 ms, so the same box is seen many times and is noted once.
            if (opened.empty() || opened.back() != text)
                opened.push_back(text);
            if (text == LeaveMessage1) {
                box->accept();
            } else if (text == RangeMessage && quit.Received() == 0) {
                // Y stays on its centre, so if this half range were kept, both Y limits would be
                // 32767. The signal is raised only while none has been received, which keeps it to
                // one.
                MoveTo(0, 32767);
                MoveTo(65535, 32767);
                raise(SIGTERM);
            }
        });
        bool failSafe = false;
        QTimer failSafeTimer;
        QObject::connect(&failSafeTimer, &QTimer::timeout, [&] {
            // After 20 seconds closes whatever boxes are still open, so that a box ignoring the
            // signal fails the test instead of hanging the run.
            failSafe = true;
            while (QWidget* modal = QApplication::activeModalWidget())
                modal->close();
        });
        failSafeTimer.start(20000);
        operatorHand.start(5);
        form->Button4->click();
        operatorHand.stop();

        EXPECT_FALSE(failSafe) << "a box stayed open";
        EXPECT_EQ(opened, (Texts{LeaveMessage1, RangeMessage}));
        EXPECT_EQ(quit.Received(), 1);
        EXPECT_FALSE(form->isVisible()) << "the window closed";
        EXPECT_FALSE(form->Joystickex1->Calibrating());
        // Compares the whole calibration with the copy taken before the dialogue, so the centre
        // confirmed in the first box must have been undone along with the range.
        EXPECT_EQ(form->Joystickex1->Calibration(), before) << "the half range is dropped";
    }
    form.reset();
    const platform::TIniFile ini(dir / "pintaval.INI");
    // The default of -1 differs from each expected value, so a missing key cannot pass for a kept
    // one.
    EXPECT_EQ(ini.ReadInteger("Range", "MaxLeftUPy", -1), 0);
    EXPECT_EQ(ini.ReadInteger("Range", "MaxrightDowny", -1), 65535);
    EXPECT_EQ(ini.ReadInteger("Center", "CenterX", -1), 32767);
}

} // namespace
