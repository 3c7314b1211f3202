#include "ConsoleFixture.h"

#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>

#include <algorithm>
#include <vector>

namespace {

class MotorPanelTest : public ConsoleFixture {
protected:
    void SetUp() override { Start(); }
};

struct MotorCase {
    int motor;
    int position;
    int period;
    const char* revolutions;  // readouts, in the Czech notation
    const char* steps;
    const char* perMinute;
};

// Clicks a slider's handle where it stands, without moving it.
void ClickHandle(console::TTrackBar& Bar)
{
    QStyleOptionSlider option;
    option.initFrom(&Bar);
    option.orientation = Bar.orientation();
    option.minimum = Bar.minimum();
    option.maximum = Bar.maximum();
    option.sliderPosition = Bar.sliderPosition();
    option.sliderValue = Bar.value();
    option.tickPosition = Bar.tickPosition();
    option.tickInterval = Bar.tickInterval();
    option.subControls = QStyle::SC_SliderHandle;
    const QRect handle = Bar.style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, &Bar);
    QTest::mouseClick(&Bar, Qt::LeftButton, {}, handle.center());
}

} // namespace

TEST_F(MotorPanelTest, SliderPositionsGiveTheSpeedsAndReadoutsOfTheDefaultRange)
{
    const std::vector<MotorCase> cases = {
        {1, 1, 6244, "0,1001", "20,02", "6,006"},
        // Mid-way the divisor of the slider's range shows: 32766 would give 6005.
        {1, 46, 6006, "0,1041", "20,81", "6,244"},
        {1, 32766, 208, "3,005", "601", "180,3"},
        {1, -32766, -208, "-3,005", "-601", "-180,3"},
        {2, 32766, -208, "3,005", "601", "180,3"},  // the inverted motor
        {2, -1, 6244, "-0,1001", "-20,02", "-6,006"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "motor " << c.motor << " at " << c.position);
        console::TTrackBar* bar = c.motor == 1 ? form->TrackBar1 : form->TrackBar2;
        const motor::TStepperMotor& m = c.motor == 1 ? *form->Drive->Motor1 : *form->Drive->Motor2;
        bar->setValue(c.position);
        EXPECT_EQ(m.StepPeriod, c.period);
        QLabel* period = c.motor == 1 ? form->Label24 : form->Label2;
        QLabel* revolutions = c.motor == 1 ? form->Label15 : form->Label18;
        QLabel* steps = c.motor == 1 ? form->Label14 : form->Label17;
        QLabel* perMinute = c.motor == 1 ? form->Label11 : form->Label16;
        EXPECT_EQ(Text(period), std::to_string(c.period));
        EXPECT_EQ(Text(revolutions), std::string(c.revolutions) + " otáček/sekundu");
        EXPECT_EQ(Text(steps), std::string(c.steps) + " kroků/sekundu");
        EXPECT_EQ(Text(perMinute), std::string(c.perMinute) + " otáček/minutu");
        bar->setValue(0);
        EXPECT_EQ(m.StepPeriod, 0);
    }
}

TEST_F(MotorPanelTest, ThePeriodReachesTheWireWithTheNextRefresh)
{
    form->TrackBar1->setValue(32766);
    loop.Advance(20);
    ASSERT_TRUE(loop.PumpUntil([&] {
        const auto sent = device.Sent();
        const std::vector<std::uint8_t> frame{0x01, 208, 0};
        return std::search(sent.begin(), sent.end(), frame.begin(), frame.end()) != sent.end();
    })) << "motor 1's period frame, 208 little-endian";
}

TEST_F(MotorPanelTest, StopCentresTheSliderButASliderAtZeroStaysAndTheWheelKeepsTurning)
{
    form->TrackBar1->setValue(5000);
    ASSERT_NE(form->Drive->Motor1->StepPeriod, 0);
    form->Button2->click();
    EXPECT_EQ(form->TrackBar1->value(), 0);
    EXPECT_EQ(form->Drive->Motor1->StepPeriod, 0);

    // The chassis drives the wheel while its slider stands at 0.
    form->TrackBar3->setValue(50);
    const auto driven = form->Drive->Motor1->StepPeriod;
    ASSERT_NE(driven, 0);
    form->Button2->click();
    EXPECT_EQ(form->Drive->Motor1->StepPeriod, driven) << "setting the position it has runs nothing";
    form->Button1->click();
    EXPECT_NE(form->Drive->Motor2->StepPeriod, 0);
}

TEST_F(MotorPanelTest, AnOperatorsMovementEndingWhereItBeganRunsTheHandler)
{
    form->TrackBar3->setValue(50);
    ASSERT_NE(form->Drive->Motor1->StepPeriod, 0);
    // A click on the handle at 0: no change of position, but the slider's
    // speed (0) is applied again.
    ClickHandle(*form->TrackBar1);
    EXPECT_EQ(form->TrackBar1->value(), 0);
    EXPECT_EQ(form->Drive->Motor1->StepPeriod, 0);

    // A key that cannot move the slider any further.
    form->TrackBar2->setValue(32766);
    form->TrackBar3->setValue(-50);
    ASSERT_NE(form->Drive->Motor2->StepPeriod, -208);
    QTest::keyClick(form->TrackBar2, Qt::Key_End);
    EXPECT_EQ(form->TrackBar2->value(), 32766);
    EXPECT_EQ(form->Drive->Motor2->StepPeriod, -208);

    // A key that does not move a slider at all runs nothing.
    form->TrackBar3->setValue(-60);
    const auto driven = form->Drive->Motor2->StepPeriod;
    QTest::keyClick(form->TrackBar2, Qt::Key_A);
    EXPECT_EQ(form->Drive->Motor2->StepPeriod, driven);
}

TEST_F(MotorPanelTest, TheModeBoxesSwitchTheirMotorAlsoWhenTheProgramTicksThem)
{
    struct Row {
        QCheckBox* box;
        const motor::TStepperMotor* motor;
        bool motor::TStepperMotor::*mode;
    };
    const std::vector<Row> rows = {
        {form->CheckBox1, form->Drive->Motor1.get(), &motor::TStepperMotor::Freewheel},
        {form->CheckBox2, form->Drive->Motor1.get(), &motor::TStepperMotor::HalfStep},
        {form->CheckBox3, form->Drive->Motor1.get(), &motor::TStepperMotor::OutputLinesControl},
        {form->CheckBox4, form->Drive->Motor2.get(), &motor::TStepperMotor::Freewheel},
        {form->CheckBox5, form->Drive->Motor2.get(), &motor::TStepperMotor::HalfStep},
        {form->CheckBox6, form->Drive->Motor2.get(), &motor::TStepperMotor::OutputLinesControl},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.box->objectName().toStdString());
        EXPECT_FALSE(r.box->isChecked());
        EXPECT_FALSE(r.motor->*r.mode);
        r.box->setChecked(true);  // the program
        EXPECT_TRUE(r.motor->*r.mode);
        QTest::mouseClick(r.box, Qt::LeftButton);  // the operator
        EXPECT_FALSE(r.motor->*r.mode);
    }
}

TEST_F(MotorPanelTest, HalfStepHalvesThePeriodAndKeepsTheReadouts)
{
    form->TrackBar1->setValue(16000);
    const int full = form->Drive->Motor1->StepPeriod;
    const std::string revolutions = Text(form->Label15);
    form->CheckBox2->setChecked(true);
    EXPECT_NEAR(form->Drive->Motor1->StepPeriod, full / 2.0, 1.0);
    EXPECT_EQ(Text(form->Label15).substr(0, 3), revolutions.substr(0, 3));
}

TEST_F(MotorPanelTest, AMissingPortClosesTheLineUntilAnExistingOneIsChosen)
{
    loop.Advance(100);
    EXPECT_EQ(Text(form->Label1), "Otevřen");
    EXPECT_EQ(Text(form->Label3), "");
    // COM5 does not exist.
    form->ComboBox1->setCurrentIndex(4);
    emit form->ComboBox1->activated(4);
    EXPECT_FALSE(form->Drive->Port->Open());
    EXPECT_EQ(form->Drive->Port->ComNumber(), 5);
    EXPECT_TRUE(boxes.Errors().empty());
    EXPECT_EQ(boxes.Messages().size(), 1u) << "only the start-up's joystick message";
    loop.Advance(100);
    EXPECT_EQ(Text(form->Label1), "Zavřen");

    form->ComboBox1->setCurrentIndex(0);
    emit form->ComboBox1->activated(0);
    EXPECT_TRUE(form->Drive->Port->Open());
    EXPECT_EQ(device.LastComNumber(), 1);
    EXPECT_EQ(form->Drive->Port->Baud(), 9600) << "the port keeps its rate";
    loop.Advance(100);
    EXPECT_EQ(Text(form->Label1), "Otevřen");
}

// The status keeps its two words; why the port is closed is on its
// tooltip and, once for each new reason, on standard error.
TEST_F(MotorPanelTest, APortThatCannotBeOpenedSaysWhyOnTheStatusTooltip)
{
    struct Case {
        int error;
        const char* why;
    };
    const Case cases[] = {{EACCES, "permission denied"}, {EBUSY, "in use by another program"}, {ENOENT, "no device"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        device.SetOpenResult(c.error);
        testing::internal::CaptureStderr();
        form->ComboBox1->setCurrentIndex(0);
        emit form->ComboBox1->activated(0);
        loop.Advance(300);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(Text(form->Label1), "Zavřen");
        const std::string tip = form->Label1->toolTip().toStdString();
        EXPECT_NE(tip.find("COM1"), std::string::npos) << tip;
        EXPECT_NE(tip.find(c.why), std::string::npos) << tip;
        EXPECT_EQ(said, "kelmaris: " + tip + "\n") << "one line, once";
        EXPECT_TRUE(boxes.Errors().empty());
    }
    device.SetOpenResult(0);
    emit form->ComboBox1->activated(0);
    loop.Advance(100);
    EXPECT_EQ(Text(form->Label1), "Otevřen");
    EXPECT_TRUE(form->Label1->toolTip().isEmpty());
}

TEST_F(MotorPanelTest, ALineRateTellsTheBoardWaitsASecondAndReopensAtTheRate)
{
    form->ComboBox2->setCurrentIndex(4);
    emit form->ComboBox2->activated(4);
    EXPECT_EQ(form->Drive->Port->Baud(), 19200);
    EXPECT_EQ(loop.Sleeps(), std::vector<int>{1000});
    EXPECT_TRUE(form->Drive->Port->Open());
}

TEST_F(MotorPanelTest, TheStatusTimerDrainsWhatTheBoardSent)
{
    device.Receive({1, 2, 3, 4, 5});
    device.RaiseEvent(platform::EV_RXCHAR);
    ASSERT_TRUE(loop.PumpUntil([&] { return form->Drive->Port->InQueCount() == 5; }));
    loop.Advance(100);
    EXPECT_EQ(form->Drive->Port->InQueCount(), 0);
    device.Receive(std::vector<std::uint8_t>(1500, 0x55));
    device.RaiseEvent(platform::EV_RXCHAR);
    ASSERT_TRUE(loop.PumpUntil([&] { return form->Drive->Port->InQueCount() == 1500; }));
    loop.Advance(100);
    EXPECT_EQ(form->Drive->Port->InQueCount(), 0);
}

// The slider's change event names its slider first, as every event does, and
// comes once per change of position.
TEST(TrackBarTest, ItsChangeEventNamesTheSliderOnEveryChangeAndOnlyThen)
{
    TestApplication();
    console::TTrackBar bar(nullptr);
    bar.setRange(-10, 10);
    std::vector<console::TTrackBar*> senders;
    bar.OnChange = [&](console::TTrackBar* Sender) { senders.push_back(Sender); };
    bar.setValue(5);
    bar.setValue(5);
    bar.setValue(-3);
    EXPECT_EQ(senders, (std::vector<console::TTrackBar*>{&bar, &bar}));
}
