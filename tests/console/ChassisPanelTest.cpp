#include "ConsoleFixture.h"

#include "platform/dialogs/QtMessageBoxes.h"
#include "platform/serial/LinuxSerialDevice.h"
#include "platform/serial/PortLink.h"
#include "platform/settings/Registry.h"

#include "tests/support/EnvironmentVariable.h"
#include "tests/support/QtEvents.h"
#include "tests/support/SliderHandle.h"
#include "tests/support/WheelNotch.h"

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <filesystem>
#include <functional>
#include <numbers>
#include <string>
#include <tuple>
#include <vector>

namespace {

class ChassisPanelTest : public ConsoleFixture {
protected:
    void SetUp() override { Start(); }
};

} // namespace

TEST_F(ChassisPanelTest, SliderPositionsGiveTheSpeedsBetweenTheLimits)
{
    struct Case {
        console::TTrackBar* bar;
        int position;
        double speed;
    };
    const std::vector<Case> cases = {
        {form->TrackBar3, 1, 0.0327},  {form->TrackBar3, -1, -0.0327}, {form->TrackBar3, 100, 0.3},
        {form->TrackBar3, -100, -0.3}, {form->TrackBar4, 44, 0.1488},  {form->TrackBar4, -100, -0.3},
        {form->TrackBar4, 1, 0.0327},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bar->objectName().toStdString() << " at " << c.position);
        c.bar->setValue(c.position);
        const double speed = c.bar == form->TrackBar3 ? form->Drive->ForwardSpeed : form->Drive->AngularSpeed;
        // The chassis reports back the speed its wheels' whole periods give.
        EXPECT_NEAR(speed, c.speed, 2e-4);
        c.bar->setValue(0);
        EXPECT_EQ(c.bar == form->TrackBar3 ? form->Drive->ForwardSpeed : form->Drive->AngularSpeed, 0.0)
            << "exactly 0 at the middle";
    }
}

TEST_F(ChassisPanelTest, TheReadoutsShowTheChassisInTheUsersNotation)
{
    form->TrackBar4->setValue(44);
    EXPECT_EQ(Text(form->Label39), platform::FormatReadout(form->Drive->AngularSpeed / std::numbers::pi * 180,
                                                           platform::TFormatSettings{','}) + " °/s");
    EXPECT_EQ(Text(form->Label39).substr(0, 3), "8,5") << "0.1488 rad/s is about 8.5 °/s";
    form->TrackBar4->setValue(0);
    form->TrackBar3->setValue(100);
    const std::string forward = Text(form->Label26);
    EXPECT_EQ(forward.substr(0, 3), "0,3") << forward;
    EXPECT_EQ(forward.substr(forward.size() - 4), " m/s") << forward;

    form->Drive->PositionX = 0.5;
    form->Drive->PositionY = 0.25;
    form->Drive->Heading = std::numbers::pi / 2;
    form->DriveChanged(nullptr);
    EXPECT_EQ(Text(form->Label30), "0,5, 0,25");
    EXPECT_EQ(Text(form->Label28), "90 °");
    EXPECT_EQ(Text(form->Edit1), "0,1");
    EXPECT_EQ(Text(form->Edit2), "0,34");
}

// The readouts are formatted again only when what they show changes: each
// source, changed alone after the readouts were shown, still reaches its
// label or edit.
TEST_F(ChassisPanelTest, EachReadoutFollowsAChangeOfItsSourceAlone)
{
    auto& drive = *form->Drive;
    auto& motor1 = *drive.Motor1;
    auto& motor2 = *drive.Motor2;
    // Turning, so that their revolutions depend on the steps per revolution.
    motor1.StepPeriod = 500;
    motor2.StepPeriod = 500;
    struct Case {
        const char* source;
        std::function<void()> change;
        QWidget* shown;
        // Empty: only that it changed.
        std::string text;
    };
    const std::vector<Case> cases = {
        {"motor 1 period", [&] { motor1.StepPeriod = 1234; }, form->Label24, "1234"},
        {"motor 2 period", [&] { motor2.StepPeriod = -321; }, form->Label2, "-321"},
        {"motor 1 steps per revolution", [&] { motor1.StepsPerRevolution = 400; }, form->Label15, ""},
        {"motor 2 steps per revolution", [&] { motor2.StepsPerRevolution = 400; }, form->Label18, ""},
        {"forward speed", [&] { drive.ForwardSpeed = 0.125; }, form->Label26, "0,125 m/s"},
        {"heading", [&] { drive.Heading = std::numbers::pi; }, form->Label28, "180 °"},
        {"angular speed", [&] { drive.AngularSpeed = -std::numbers::pi / 2; }, form->Label39, "-90 °/s"},
        {"x", [&] { drive.PositionX = 1.5; }, form->Label30, "1,5, 0"},
        {"y", [&] { drive.PositionY = -2; }, form->Label30, "0, -2"},
        {"not a number", [&] { drive.PositionY = std::nan(""); }, form->Label30, "0, NAN"},
        {"wheel diameter", [&] { drive.WheelDiameter = 0.3; }, form->Edit1, "0,3"},
        {"wheel distance", [&] { drive.WheelDistance = 0.45; }, form->Edit2, "0,45"},
    };
    const auto shownText = [](const QWidget* Widget) {
        if (const auto* edit = qobject_cast<const QLineEdit*>(Widget))
            return edit->text().toStdString();
        return qobject_cast<const QLabel*>(Widget)->text().toStdString();
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        const auto state = std::tuple{motor1.StepPeriod,         motor1.StepsPerRevolution, motor2.StepPeriod,
                                      motor2.StepsPerRevolution, drive.ForwardSpeed,        drive.Heading,
                                      drive.AngularSpeed,        drive.PositionX,           drive.PositionY,
                                      drive.WheelDiameter,       drive.WheelDistance};
        form->DriveChanged(nullptr);
        const std::string shownBefore = shownText(c.shown);
        c.change();
        form->DriveChanged(nullptr);
        if (c.text.empty())
            EXPECT_NE(shownText(c.shown), shownBefore);
        else
            EXPECT_EQ(shownText(c.shown), c.text);
        std::tie(motor1.StepPeriod, motor1.StepsPerRevolution, motor2.StepPeriod, motor2.StepsPerRevolution,
                 drive.ForwardSpeed, drive.Heading, drive.AngularSpeed, drive.PositionX, drive.PositionY,
                 drive.WheelDiameter, drive.WheelDistance) = state;
        form->DriveChanged(nullptr);
        EXPECT_EQ(shownText(c.shown), shownBefore) << "and back";
    }
}

TEST_F(ChassisPanelTest, NewLimitsTakeEffectAtTheNextMovementAndBadTextIsIgnored)
{
    form->TrackBar3->setValue(100);
    const double before = form->Drive->ForwardSpeed;
    form->Edit4->setText("0,6");
    EXPECT_EQ(form->Model.MoveSpeedMax, 0.6);
    EXPECT_EQ(form->Drive->ForwardSpeed, before) << "the current speed is not recomputed";
    form->TrackBar3->setValue(99);
    EXPECT_NEAR(form->Drive->ForwardSpeed, 0.03 + 0.57 * 0.99, 2e-3);

    for (const char* bad : {"", "abc", "0.6", "1,2x", "-"}) {
        SCOPED_TRACE(bad);
        form->Edit4->setText(bad);
        form->Edit5->setText(bad);
        EXPECT_EQ(form->Model.MoveSpeedMax, 0.6);
        EXPECT_EQ(form->Model.RotateSpeedMin, 0.03);
        EXPECT_EQ(Text(form->Edit4), bad) << "kept as typed";
    }
    form->Edit3->setText("-0,3");
    EXPECT_EQ(form->Model.MoveSpeedMin, -0.3) << "taken without a range test";
    form->Edit6->setText("2");
    EXPECT_EQ(form->Model.RotateSpeedMax, 2.0);
}

TEST_F(ChassisPanelTest, GeometryTextThatDoesNotParseIsIgnoredAndSoonReplaced)
{
    form->Edit1->setText("0,2");
    EXPECT_EQ(form->Drive->WheelDiameter, 0.2);
    EXPECT_EQ(form->Drive->Motor1->WheelDiameter, 0.2);
    form->Edit2->setText("0,5");
    EXPECT_EQ(form->Drive->WheelDistance, 0.5);

    form->Edit1->setText("x");
    form->Edit2->setText("");
    EXPECT_EQ(form->Drive->WheelDiameter, 0.2);
    EXPECT_EQ(form->Drive->WheelDistance, 0.5);
    loop.Advance(100);
    EXPECT_EQ(Text(form->Edit1), "0,2") << "rewritten by the position window's refresh";
    EXPECT_EQ(Text(form->Edit2), "0,5");
}

// The geometry fields take only values with which every speed the chassis
// sliders can command (0.3 m/s and 0.3 rad/s at their ends, here) keeps each
// wheel at a step period the wire carries as asked. The shortest period, one
// 8 µs unit, in half step is 312.5 revolutions per second: with a 0.1 m
// wheel 98.17 m/s, which bounds the wheel distance at 652.4985 m; with the
// wheels 0.34 m apart, the diameter is bounded below at 0.0003575 m. Signs
// only turn directions round; a diameter of 0 commands standstill.
TEST_F(ChassisPanelTest, GeometryThatWouldAskForPeriodsShorterThanTheWireCarriesIsRefused)
{
    struct Case {
        bool distance;
        const char* text;
        bool taken;
    };
    const std::vector<Case> cases = {
        {true, "1e308", false},     {true, "653", false},      {true, "652,5", false},
        {true, "652,4", true},      {true, "-652,5", false},   {true, "-652,4", true},
        {true, "0", true},          {false, "1e-300", false},  {false, "0,000357", false},
        {false, "0,0003576", true}, {false, "-0,000357", false}, {false, "0", true},
        {false, "1e308", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.distance ? "distance " : "diameter ") + c.text);
        QLineEdit* const edit = c.distance ? form->Edit2 : form->Edit1;
        const double standing = c.distance ? 0.34 : 0.1;
        const auto inForce = [&] { return c.distance ? form->Drive->WheelDistance : form->Drive->WheelDiameter; };
        edit->setText(c.text);
        if (c.taken) {
            EXPECT_NE(inForce(), standing);
            EXPECT_TRUE(edit->toolTip().isEmpty());
        } else {
            EXPECT_EQ(inForce(), standing) << "the value in force stays";
            EXPECT_TRUE(edit->toolTip().startsWith(c.distance ? "Vzdálenost kol" : "Průměr kol"))
                << edit->toolTip().toStdString();
            // One step of a slider: no wheel at the shortest period.
            form->TrackBar4->setValue(1);
            EXPECT_GT(std::abs(form->Drive->Motor1->StepPeriod), 1);
            EXPECT_GT(std::abs(form->Drive->Motor2->StepPeriod), 1);
            form->TrackBar4->setValue(0);
            form->TrackBar3->setValue(-1);
            EXPECT_GT(std::abs(form->Drive->Motor1->StepPeriod), 1);
            form->TrackBar3->setValue(0);
        }
        // Back to the geometry of the start for the next case.
        form->Drive->SetWheelDiameter(0.1);
        form->Drive->WheelDistance = 0.34;
        edit->setToolTip({});
    }
}

TEST_F(ChassisPanelTest, AnEditThatShowsTheValueIsLeftAloneByTheRefresh)
{
    form->Edit1->setText("0,25");
    form->Edit1->setCursorPosition(1);
    loop.Advance(300);
    EXPECT_EQ(Text(form->Edit1), "0,25");
    EXPECT_EQ(form->Edit1->cursorPosition(), 1) << "the caret stays where the operator put it";
}

TEST_F(ChassisPanelTest, HoldAndReleaseAlternateWithTheCaption)
{
    form->TrackBar3->setValue(50);
    const auto period = form->Drive->Motor1->StepPeriod;
    const auto sentBefore = device.Sent().size();
    QTest::mouseClick(form->Button3, Qt::LeftButton);
    EXPECT_EQ(form->Button3->text(), QString::fromUtf8("Rozjet"));
    EXPECT_EQ(form->Drive->Motor1->StepPeriod, period) << "holding leaves the periods";
    loop.PumpUntil([&] { return device.Sent().size() > sentBefore; });
    const auto sent = device.Sent();
    EXPECT_NE(std::find(sent.begin() + static_cast<long>(sentBefore), sent.end(), 0x0A), sent.end())
        << "the run/stop frame";
    QTest::mouseClick(form->Button3, Qt::LeftButton);
    EXPECT_EQ(form->Button3->text(), QString::fromUtf8("Zastavit"));
}

// The window has no default button: Enter on a focused button presses
// nothing, so a release stays a deliberate click.
TEST_F(ChassisPanelTest, EnterPressesNoButton)
{
    QTest::mouseClick(form->Button3, Qt::LeftButton);
    ASSERT_EQ(form->Button3->text(), QString::fromUtf8("Rozjet"));
    form->Button3->setFocus();
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        QTest::keyClick(form->Button3, key);
        EXPECT_EQ(form->Button3->text(), QString::fromUtf8("Rozjet")) << "key " << key;
    }
}

TEST_F(ChassisPanelTest, ResetZeroesTheChassisButLeavesTheSliders)
{
    form->TrackBar3->setValue(80);
    form->TrackBar4->setValue(-30);
    loop.Advance(500);
    ASSERT_NE(form->Drive->PositionX, 0);
    ASSERT_NE(form->Drive->Heading, 0);
    QTest::mouseClick(form->Button4, Qt::LeftButton);
    EXPECT_EQ(form->Drive->PositionX, 0);
    EXPECT_EQ(form->Drive->PositionY, 0);
    EXPECT_EQ(form->Drive->Heading, 0);
    EXPECT_EQ(form->Drive->ForwardSpeed, 0);
    EXPECT_EQ(form->Drive->AngularSpeed, 0);
    EXPECT_EQ(form->TrackBar3->value(), 80);
    EXPECT_EQ(form->TrackBar4->value(), -30);
    form->TrackBar3->setValue(81);
    EXPECT_GT(form->Drive->ForwardSpeed, 0) << "the next movement applies the slider again";
}

// Typed a key at a time, slower than the window's refresh: "0." reads as 0,
// and a refresh that rewrote it as "0" would make the next keys "025".
TEST_F(ChassisPanelTest, AGeometryBeingTypedIsNotRewrittenUntilTheFieldLosesTheFocus)
{
    form->activateWindow();
    QApplication::setActiveWindow(form.get());
    form->Edit2->setFocus();
    form->Edit2->selectAll();
    ASSERT_TRUE(form->Edit2->hasFocus());
    for (const char key : std::string("0,25")) {
        QTest::keyClicks(form->Edit2, QString(QChar(key)));
        loop.Advance(300);
    }
    EXPECT_EQ(Text(form->Edit2), "0,25");
    EXPECT_DOUBLE_EQ(form->Drive->WheelDistance, 0.25);

    // Something the field does not take stays until the focus goes, then
    // the refresh shows the value in force again.
    QTest::keyClicks(form->Edit2, "x");
    loop.Advance(300);
    EXPECT_EQ(Text(form->Edit2), "0,25x");
    form->Edit1->setFocus();
    loop.Advance(300);
    EXPECT_EQ(Text(form->Edit2), "0,25");

    Stop();
    platform::TRegistry r(RegistryFile());
    ASSERT_TRUE(r.OpenKey(console::TMainForm::SettingsKey, false));
    EXPECT_DOUBLE_EQ(r.ReadFloat("WheelsDistance"), 0.25) << "saved as typed";
}

namespace {

// The board's stop frames (run/stop, 0) that reached the line so far.
int StopFrames(const FakeSerialDevice& device)
{
    const auto sent = device.Sent();
    int n = 0;
    for (std::size_t i = 0; i + 1 < sent.size(); ++i)
        n += sent[i] == 0x0A && sent[i + 1] == 0x00;
    return n;
}

} // namespace

// Esc anywhere in the window holds the board as "Zastavit" does; held, it
// does nothing (releasing stays a deliberate click).
TEST_F(ChassisPanelTest, EscapeHoldsTheBoardAndNeverReleasesIt)
{
    const auto stops = [&] { return StopFrames(device); };
    form->activateWindow();
    QApplication::setActiveWindow(form.get());
    for (QWidget* focus : std::vector<QWidget*>{form->Edit3, form->TrackBar1, form->Button4}) {
        SCOPED_TRACE(focus->objectName().toStdString());
        focus->setFocus();
        const int before = stops();
        QTest::keyClick(focus, Qt::Key_Escape);
        EXPECT_EQ(form->Button3->text(), QString::fromUtf8("Rozjet"));
        EXPECT_TRUE(loop.PumpUntil([&] { return stops() == before + 1; })) << "the board is held";
        QTest::keyClick(focus, Qt::Key_Escape);
        EXPECT_EQ(form->Button3->text(), QString::fromUtf8("Rozjet")) << "a second Esc releases nothing";
        QTest::mouseClick(form->Button3, Qt::LeftButton);
        ASSERT_EQ(form->Button3->text(), QString::fromUtf8("Zastavit"));
    }
}

// Esc in the position window (it stands over the main window where both
// open) holds the board too, and returns every slider to rest: "Rozjet"
// then releases a robot standing.
TEST_F(ChassisPanelTest, EscapeInThePositionWindowHoldsTheBoardAndReturnsTheSlidersToRest)
{
    // Motor 1's slider, then the forward slider on top: the chassis keeps
    // the turn motor 1's slider gave it. Motor 2's and the angular slider
    // stand at rest all along.
    form->TrackBar1->setValue(-30000);
    form->TrackBar3->setValue(100);
    ASSERT_NE(form->Drive->AngularSpeed, 0);
    display->activateWindow();
    QApplication::setActiveWindow(display.get());
    const int before = StopFrames(device);
    QTest::keyClick(display.get(), Qt::Key_Escape);
    EXPECT_EQ(form->Button3->text(), QString::fromUtf8("Rozjet"));
    EXPECT_TRUE(loop.PumpUntil([&] { return StopFrames(device) == before + 1; })) << "the board is held";
    for (const console::TTrackBar* slider : {form->TrackBar1, form->TrackBar2, form->TrackBar3, form->TrackBar4})
        EXPECT_EQ(slider->value(), 0) << slider->objectName().toStdString();

    QTest::mouseClick(form->Button3, Qt::LeftButton);
    EXPECT_EQ(form->Drive->Motor1->StepPeriod, 0) << "released standing";
    EXPECT_EQ(form->Drive->Motor2->StepPeriod, 0);
    EXPECT_EQ(form->Drive->AngularSpeed, 0);
}

namespace {

// The mouse on a slider as the hand works it: Button pressed or released,
// or a move with Buttons held.
void Mouse(QWidget& Bar, QEvent::Type Type, QPoint At, Qt::MouseButton Button, Qt::MouseButtons Buttons)
{
    QMouseEvent event(Type, QPointF(At), Bar.mapToGlobal(QPointF(At)), Button, Buttons, Qt::NoModifier);
    QApplication::sendEvent(&Bar, &event);
}

} // namespace

// Esc while the hand still holds a slider, any of the four: a drag (whose
// next move of 2 px put the slider back under the pointer) or a press on the
// groove (whose page steps repeat while it is held). Esc lets go of it for
// the hand, so "Rozjet" then releases a robot standing.
TEST_F(ChassisPanelTest, EscapeLetsGoOfASliderTheMouseStillHolds)
{
    form->activateWindow();
    QApplication::setActiveWindow(form.get());
    struct Case {
        console::TTrackBar* bar;
        bool onHandle;
    };
    const Case cases[] = {{form->TrackBar1, true}, {form->TrackBar2, true}, {form->TrackBar3, true},
                          {form->TrackBar4, true}, {form->TrackBar3, false}};
    for (const Case& c : cases) {
        console::TTrackBar& bar = *c.bar;
        SCOPED_TRACE(bar.objectName().toStdString() + (c.onHandle ? ", a drag" : ", a press held on the groove"));
        const QPoint handle = SliderHandleCentre(bar);
        const QPoint far(bar.width() - 4, handle.y());
        Mouse(bar, QEvent::MouseButtonPress, c.onHandle ? handle : far, Qt::LeftButton, Qt::LeftButton);
        if (c.onHandle)
            Mouse(bar, QEvent::MouseMove, far, Qt::NoButton, Qt::LeftButton);
        ASSERT_GT(bar.value(), 0) << "the hand drives";

        QTest::keyClick(&bar, Qt::Key_Escape);
        ASSERT_EQ(bar.value(), 0);
        ASSERT_EQ(form->Button3->text(), QString::fromUtf8("Rozjet"));
        // The hand, still on the button, moves 2 px; the groove's repetition
        // runs on Qt's own timers, so real time passes for it.
        Mouse(bar, QEvent::MouseMove, far - QPoint(2, 0), Qt::NoButton, Qt::LeftButton);
        if (!c.onHandle)
            RunUntil([] { return false; }, 600);
        EXPECT_EQ(bar.value(), 0) << "the held mouse took the slider back";
        Mouse(bar, QEvent::MouseButtonRelease, far - QPoint(2, 0), Qt::LeftButton, Qt::NoButton);
        EXPECT_EQ(bar.value(), 0) << "the button's release";

        QTest::mouseClick(form->Button3, Qt::LeftButton);
        ASSERT_EQ(form->Button3->text(), QString::fromUtf8("Zastavit"));
        EXPECT_EQ(form->Drive->ForwardSpeed, 0) << "released standing";
        EXPECT_EQ(form->Drive->AngularSpeed, 0);
        EXPECT_EQ(form->Drive->Motor1->StepPeriod, 0);
        EXPECT_EQ(form->Drive->Motor2->StepPeriod, 0);
    }
}

// The adapter goes away and comes back while the hand still drags a slider:
// the console holds the board and puts the sliders at rest, as Esc does, and
// must let go of the drag as Esc does. Otherwise the held mouse's next move
// puts the slider back under the pointer and "Rozjet", which the operator
// is told releases a robot standing, drives at once.
TEST_F(ChassisPanelTest, ADragHeldWhileTheAdapterComesBackIsLetGoOf)
{
    TempDir home;
    const ScopedEnvironmentVariable config("XDG_CONFIG_HOME", home.Path().string());
    const std::string tty = home / "tty-adapter";
    WriteText(tty, "");
    const std::string link = platform::SerialPortLinkPath(1);
    ASSERT_EQ(platform::MakePortLinkFolder(link), "");
    ASSERT_EQ(platform::ReplacePortLink(link, tty), "");
    form->activateWindow();
    QApplication::setActiveWindow(form.get());
    loop.Advance(100);

    console::TTrackBar& bar = *form->TrackBar3;
    const QPoint handle = SliderHandleCentre(bar);
    const QPoint far(bar.width() - 4, handle.y());
    Mouse(bar, QEvent::MouseButtonPress, handle, Qt::LeftButton, Qt::LeftButton);
    Mouse(bar, QEvent::MouseMove, far, Qt::NoButton, Qt::LeftButton);
    ASSERT_GT(bar.value(), 0) << "the hand drives";

    device.HangUp();
    ASSERT_TRUE(loop.PumpUntil([&] { return form->Drive->Port->LineLost(); }));
    std::filesystem::remove(tty);
    loop.Advance(100);
    WriteText(tty, "");
    loop.Advance(100);
    ASSERT_EQ(form->Button3->text(), QString::fromUtf8("Rozjet")) << "back, and held";
    ASSERT_EQ(bar.value(), 0);

    Mouse(bar, QEvent::MouseMove, far - QPoint(2, 0), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(bar.value(), 0) << "the held mouse took the slider back";
    Mouse(bar, QEvent::MouseButtonRelease, far - QPoint(2, 0), Qt::LeftButton, Qt::NoButton);
    QTest::mouseClick(form->Button3, Qt::LeftButton);
    ASSERT_EQ(form->Button3->text(), QString::fromUtf8("Zastavit"));
    EXPECT_EQ(form->Drive->ForwardSpeed, 0) << "released standing";
    EXPECT_EQ(form->Drive->Motor1->StepPeriod, 0);
    EXPECT_EQ(form->Drive->Motor2->StepPeriod, 0);
}

// Esc while a message box is open: the box closes as its OK button would
// close it, and the board is held all the same. Here the boxes are real:
// "Joystick nenalezen!" at the start, then both boxes of the calibration
// dialogue, each answered with Esc alone.
TEST_F(ChassisPanelTest, EscapeWhileABoxIsOpenClosesItAndHoldsTheBoard)
{
    Stop();
    platform::QtMessageBoxes realBoxes;
    // The windows go before the boxes they show their last messages in.
    struct StopFirst {
        std::function<void()> stop;
        ~StopFirst() { stop(); }
    } stopFirst{[this] { Stop(); }};
    int answered = 0;
    QTimer operatorHand;
    QObject::connect(&operatorHand, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            ++answered;
            QTest::keyClick(box, Qt::Key_Escape);
        }
    });
    operatorHand.start(10);
    form = std::make_unique<console::TMainForm>(console::TConsoleServices{
        loop, realBoxes, platform::TFormatSettings{separator}, RegistryFile(),
        [this] { return std::make_unique<ComDevice>(device, existingComs, openings); }, joysticks, ExecutableFile()});
    display = std::make_unique<console::TPositionDisplay>(Services());
    form->show();
    ASSERT_EQ(answered, 1) << "the start's box";
    EXPECT_EQ(form->Button3->text(), QString::fromUtf8("Rozjet"));
    QTest::mouseClick(form->Button3, Qt::LeftButton);
    ASSERT_EQ(form->Button3->text(), QString::fromUtf8("Zastavit"));

    form->TrackBar1->setValue(20000);
    form->TrackBar3->setValue(100);
    const int before = StopFrames(device);
    form->Kalibrovat->click();
    EXPECT_EQ(answered, 3) << "each box of the dialogue closed by one Esc";
    EXPECT_EQ(form->Button3->text(), QString::fromUtf8("Rozjet"));
    EXPECT_TRUE(loop.PumpUntil([&] { return StopFrames(device) > before; })) << "the board is held";
    EXPECT_EQ(form->TrackBar1->value(), 0);
    EXPECT_EQ(form->TrackBar3->value(), 0);
    operatorHand.stop();
}

// A wheel notch moves only the control that has the focus, as on the
// classic desktop: a notch over a slider or a list that the pointer merely
// passes changes no speed, no port and no line rate.
TEST_F(ChassisPanelTest, AWheelNotchMovesOnlyTheFocusedControl)
{
    form->activateWindow();
    QApplication::setActiveWindow(form.get());
    form->Button4->setFocus();
    for (QWidget* control : std::vector<QWidget*>{form->TrackBar1, form->TrackBar2, form->TrackBar3,
                                                  form->TrackBar4, form->ComboBox1, form->ComboBox2}) {
        SCOPED_TRACE(control->objectName().toStdString());
        WheelNotch(*control);
        EXPECT_NE(control->focusPolicy() & Qt::WheelFocus, Qt::WheelFocus) << "a notch would give it the focus first";
    }
    for (const console::TTrackBar* slider : {form->TrackBar1, form->TrackBar2, form->TrackBar3, form->TrackBar4})
        EXPECT_EQ(slider->value(), 0) << slider->objectName().toStdString();
    EXPECT_EQ(form->Drive->Motor1->StepPeriod, 0);
    EXPECT_EQ(form->Drive->Motor2->StepPeriod, 0);
    EXPECT_EQ(form->ComboBox1->currentText(), QStringLiteral("COM1"));
    EXPECT_EQ(form->ComboBox2->currentText(), QStringLiteral("9600"));
    EXPECT_EQ(form->Drive->Port->Baud(), 9600);
    EXPECT_TRUE(form->Button4->hasFocus()) << "the focus stays where it was";

    form->TrackBar1->setFocus();
    WheelNotch(*form->TrackBar1);
    EXPECT_NE(form->TrackBar1->value(), 0) << "the focused slider takes the wheel";
    EXPECT_NE(form->Drive->Motor1->StepPeriod, 0);
}

// "0," typed into the wheel distance, then a look at the position window:
// the field keeps the focus of its window, which is no longer active, and
// the refresh must not rewrite the half-typed number meanwhile.
TEST_F(ChassisPanelTest, AGeometryBeingTypedSurvivesALookAtThePositionWindow)
{
    form->activateWindow();
    QApplication::setActiveWindow(form.get());
    form->Edit2->setFocus();
    form->Edit2->selectAll();
    QTest::keyClicks(form->Edit2, "0,");
    loop.Advance(300);
    ASSERT_EQ(Text(form->Edit2), "0,");
    QApplication::setActiveWindow(display.get());
    loop.Advance(300);
    EXPECT_EQ(Text(form->Edit2), "0,") << "rewritten while the other window was active";
    QApplication::setActiveWindow(form.get());
    QTest::keyClicks(form->Edit2, "25");
    EXPECT_DOUBLE_EQ(form->Drive->WheelDistance, 0.25);
}

// The bound on the geometry holds whichever way a value arrives: from the
// settings file at the start (an earlier version saved a wheel distance of
// 1e308 at exit), or as a slider limit typed after the geometry was taken.
// One step of either slider must leave each wheel at a period longer than
// the shortest one, which the wire also carries for every faster request.
namespace {
class GeometryBoundTest : public ConsoleFixture {};
} // namespace

TEST_F(GeometryBoundTest, NoValueThatArrivesAnotherWayAsksForPeriodsShorterThanTheWireCarries)
{
    struct Case {
        const char* name;
        const char* setting;  // written to the settings file before the start
        double stored;
        QLineEdit* console::TMainForm::*edit;  // typed into after the start
        const char* typed;
    };
    const std::vector<Case> cases = {
        {"WheelsDistance in the file", "WheelsDistance", 1e308, nullptr, nullptr},
        {"MoveSpeedMax in the file", "MoveSpeedMax", 1e308, nullptr, nullptr},
        {"RotateSpeedMax in the file", "RotateSpeedMax", 1e308, nullptr, nullptr},
        {"MoveSpeedMax typed", nullptr, 0, &console::TMainForm::Edit4, "1e308"},
        {"RotateSpeedMax typed", nullptr, 0, &console::TMainForm::Edit6, "1e308"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(RegistryFile());
        if (c.setting) {
            platform::TRegistry r(RegistryFile());
            ASSERT_TRUE(r.OpenKey(console::TMainForm::SettingsKey, true));
            r.WriteFloat(c.setting, c.stored);
        }
        Start();
        if (c.edit)
            (form.get()->*c.edit)->setText(c.typed);
        for (console::TTrackBar* bar : {form->TrackBar3, form->TrackBar4}) {
            bar->setValue(1);
            EXPECT_GT(std::abs(form->Drive->Motor1->StepPeriod), 1);
            EXPECT_GT(std::abs(form->Drive->Motor2->StepPeriod), 1);
            bar->setValue(0);
        }
        Stop();
    }
}
