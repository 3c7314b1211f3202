/*
 * Works the motor panel through its widgets and checks the result at three depths: the motors'
 * step periods and modes, the texts on the form, and the bytes that reach the simulated serial
 * device. A slider or button changes the drive at once, but periods go to the wire with a timed
 * refresh, so tests advance the loop and then pump it until the bytes have arrived. The device
 * keeps one running record of everything sent; the fixture's list of port openings holds offsets
 * into it, and Decode turns such a stretch into frames. The final test takes a slider alone,
 * without the console.
 */
#include "ConsoleFixture.h"

#include "tests/support/SliderHandle.h"

#include <QTest>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

class MotorPanelTest : public ConsoleFixture {
protected:
    // The start itself puts frames on the wire, so tests that look at bytes count from an
    // opening's offset or from a size noted beforehand.
    void SetUp() override { Start(); }
};

struct MotorCase {
    // 1 or 2; the test takes anything but 1 as motor 2.
    int motor;
    int position;
    // Signed: the sign is the direction of turning, and 0 means the motor stands.
    int period;
    const char* revolutions;  // readouts, in the Czech notation
    const char* steps;
    const char* perMinute;
};

// Clicks a slider's handle where it stands, without moving it.
void ClickHandle(console::TTrackBar& Bar)
{
    // The handle's centre is worked out at the moment of the click, so it is hit wherever the
    // slider stands; a click beside the handle could move it.
    QTest::mouseClick(&Bar, Qt::LeftButton, {}, SliderHandleCentre(Bar));
}

// One frame as the board reads it: its command and its value (a step period
// signed, a line rate unsigned).
struct WireFrame {
    std::uint8_t command;
    // An int, because it must hold both ranges: -32768 to 32767 for a period and 0 to 65535 for a
    // line rate.
    int value;
    // Lets whole vectors of frames be compared with EXPECT_EQ.
    bool operator==(const WireFrame&) const = default;
};

// The cast matters: a uint8_t would be streamed as a character, while this prints a frame as {1,
// 208}.
void PrintTo(const WireFrame& Frame, std::ostream* Out)
{
    *Out << "{" << static_cast<int>(Frame.command) << ", " << Frame.value << "}";
}

// Reads the bytes from From up to, not including, To. From must be the start of a frame, since
// nothing in the stream marks one. The bytes 01 30 FF give {1, -208}: low byte first makes 0xFF30,
// which is -208 as a signed 16-bit number.
std::vector<WireFrame> Decode(const std::vector<std::uint8_t>& Bytes, std::size_t From, std::size_t To)
{
    std::vector<WireFrame> frames;
    // Callers pass SIZE_MAX to mean "to the end of what was sent".
    To = std::min(To, Bytes.size());
    for (std::size_t i = From; i < To;) {
        const std::uint8_t command = Bytes[i];
        // The command alone decides the length: these three carry two bytes of value, and every
        // other command is read with one.
        const bool wide = command == 0x01 || command == 0x06 || command == 0x04;
        // Fails the test, keeps the frames already read and stops, so no byte at or after To is
        // touched.
        if (i + (wide ? 3 : 2) > To) {
            ADD_FAILURE() << "a frame cut short at byte " << i;
            break;
        }
        int value = Bytes[i + 1];
        if (wide) {
            value |= Bytes[i + 2] << 8;
            // The line rate stays unsigned: 38400 taken as a signed 16-bit number would come out
            // as -27136.
            if (command != 0x04)
                value = static_cast<std::int16_t>(value);
        }
        frames.push_back({command, value});
        i += wide ? 3 : 2;
    }
    return frames;
}

// The last period each motor was sent, or nothing.
std::optional<int> LastPeriod(const std::vector<WireFrame>& Frames, std::uint8_t Command)
{
    // Searches from the back. No frame at all gives nullopt, which differs from 0, so a test
    // expecting 0 also proves that a stop was really sent.
    for (auto f = Frames.rbegin(); f != Frames.rend(); ++f)
        if (f->command == Command)
            return f->value;
    return std::nullopt;
}

} // namespace

TEST_F(MotorPanelTest, SliderPositionsGiveTheSpeedsAndReadoutsOfTheDefaultRange)
{
    // The readouts of a row belong together: at 200 steps a turn, 3,005 turns a second are 601
    // steps a second, and times 60 they are 180,3 turns a minute. For motor 2 the period's sign is
    // opposite to the slider's, while the readouts keep the slider's sign.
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
        // Setting the value from the program runs the change handler at once, so the period and
        // the readouts can be checked without advancing the loop.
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
        // Back to rest before the next row. The centre must give a period of exactly 0, not a very
        // long one.
        bar->setValue(0);
        EXPECT_EQ(m.StepPeriod, 0);
    }
}

TEST_F(MotorPanelTest, ThePeriodReachesTheWireWithTheNextRefresh)
{
    form->TrackBar1->setValue(32766);
    // The change has so far reached the motor object alone; this lets the refresh that sends it
    // fall due.
    loop.Advance(20);
    ASSERT_TRUE(loop.PumpUntil([&] {
        const auto sent = device.Sent();
        // The frame is searched for anywhere in the record, because the start's own frames come
        // before it.
        const std::vector<std::uint8_t> frame{0x01, 208, 0};
        return std::search(sent.begin(), sent.end(), frame.begin(), frame.end()) != sent.end();
    })) << "motor 1's period frame, 208 little-endian";
}

TEST_F(MotorPanelTest, StopCentresTheSliderButASliderAtZeroStaysAndTheWheelKeepsTurning)
{
    form->TrackBar1->setValue(5000);
    // Makes sure the motor was turning, or the stop below would prove nothing.
    ASSERT_NE(form->Drive->Motor1->StepPeriod, 0);
    form->Button2->click();
    EXPECT_EQ(form->TrackBar1->value(), 0);
    EXPECT_EQ(form->Drive->Motor1->StepPeriod, 0);

    // The chassis drives the wheel while its slider stands at 0.
    form->TrackBar3->setValue(50);
    // TrackBar3 has set motor 1's period although TrackBar1 still reads 0.
    const auto driven = form->Drive->Motor1->StepPeriod;
    ASSERT_NE(driven, 0);
    // The button sets the slider to 0, where it already is. No change means no change event, so
    // the motor keeps the chassis' speed.
    form->Button2->click();
    EXPECT_EQ(form->Drive->Motor1->StepPeriod, driven) << "setting the position it has runs nothing";
    // The same for motor 2: its slider has been at 0 throughout, so its button leaves the wheel
    // turning.
    form->Button1->click();
    EXPECT_NE(form->Drive->Motor2->StepPeriod, 0);
}

TEST_F(MotorPanelTest, AnOperatorsMovementEndingWhereItBeganRunsTheHandler)
{
    // Gives motor 1 a speed its own slider does not show, so that a handler run at 0 becomes
    // visible as a stop.
    form->TrackBar3->setValue(50);
    ASSERT_NE(form->Drive->Motor1->StepPeriod, 0);
    // A click on the handle at 0: no change of position, but the slider's
    // speed (0) is applied again.
    ClickHandle(*form->TrackBar1);
    EXPECT_EQ(form->TrackBar1->value(), 0);
    EXPECT_EQ(form->Drive->Motor1->StepPeriod, 0);

    // A key that cannot move the slider any further.
    form->TrackBar2->setValue(32766);
    // Takes motor 2 away from -208 while its slider stays at 32766; a return to -208 can then come
    // only from the key press.
    form->TrackBar3->setValue(-50);
    ASSERT_NE(form->Drive->Motor2->StepPeriod, -208);
    // End asks for the maximum, where the slider already stands. The value does not change, yet
    // the slider's speed is applied again.
    QTest::keyClick(form->TrackBar2, Qt::Key_End);
    EXPECT_EQ(form->TrackBar2->value(), 32766);
    EXPECT_EQ(form->Drive->Motor2->StepPeriod, -208);

    // A key that does not move a slider at all runs nothing.
    form->TrackBar3->setValue(-60);
    // The chassis slider went to -60, not to -50 again, because a repeated value would have run no
    // handler and left motor 2 at the speed of its own slider.
    const auto driven = form->Drive->Motor2->StepPeriod;
    QTest::keyClick(form->TrackBar2, Qt::Key_A);
    EXPECT_EQ(form->Drive->Motor2->StepPeriod, driven);
}

TEST_F(MotorPanelTest, TheModeBoxesSwitchTheirMotorAlsoWhenTheProgramTicksThem)
{
    struct Row {
        QCheckBox* box;
        const motor::TStepperMotor* motor;
        // A pointer to member, so one loop can check a different flag of either motor on each row.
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
        // The two ways are tried in turn: the program ticks the box, then the click below unticks
        // it, and the flag must follow both.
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
    // Periods are whole numbers, so an odd one cannot be halved exactly: 417 would become 208 or
    // 209. Hence the tolerance of 1.
    EXPECT_NEAR(form->Drive->Motor1->StepPeriod, full / 2.0, 1.0);
    // Compares the first three characters, such as "3,0" of "3,005"; the later digits may shift
    // with the rounded period.
    EXPECT_EQ(Text(form->Label15).substr(0, 3), revolutions.substr(0, 3));
}

TEST_F(MotorPanelTest, AMissingPortClosesTheLineUntilAnExistingOneIsChosen)
{
    loop.Advance(100);
    EXPECT_EQ(Text(form->Label1), "Otevřen");
    EXPECT_EQ(Text(form->Label3), "");
    // COM5 does not exist.
    form->ComboBox1->setCurrentIndex(4);
    // Emitted by hand, because QComboBox sends activated for a user's choice and not for
    // setCurrentIndex. The list starts at COM1, so index 4 is COM5.
    emit form->ComboBox1->activated(4);
    EXPECT_FALSE(form->Drive->Port->Open());
    EXPECT_EQ(form->Drive->Port->ComNumber(), 5);
    EXPECT_TRUE(boxes.Errors().empty());
    // The missing port must add no message box; its state shows on the label, once the loop has
    // been advanced.
    EXPECT_EQ(boxes.Messages().size(), 1u) << "only the start-up's joystick message";
    loop.Advance(100);
    EXPECT_EQ(Text(form->Label1), "Zavřen");

    form->ComboBox1->setCurrentIndex(0);
    emit form->ComboBox1->activated(0);
    EXPECT_TRUE(form->Drive->Port->Open());
    EXPECT_EQ(device.LastComNumber(), 1);
    // The rate belongs to the port object and must survive the failed opening as well as the new
    // one.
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
    // The errors the simulated device gives for an opening, with the words the tooltip must
    // contain for each.
    const Case cases[] = {{EACCES, "permission denied"}, {EBUSY, "in use by another program"}, {ENOENT, "no device"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        device.SetOpenResult(c.error);
        // Started before the port is chosen, as the report may be written during the opening
        // itself.
        testing::internal::CaptureStderr();
        form->ComboBox1->setCurrentIndex(0);
        emit form->ComboBox1->activated(0);
        // Three times the 100 that other tests allow for the status to be filled in, which leaves
        // room for a repeated report to show up.
        loop.Advance(300);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(Text(form->Label1), "Zavřen");
        const std::string tip = form->Label1->toolTip().toStdString();
        EXPECT_NE(tip.find("COM1"), std::string::npos) << tip;
        EXPECT_NE(tip.find(c.why), std::string::npos) << tip;
        // The whole captured text is compared, so a second line, or a reason worded differently
        // from the tooltip, fails.
        EXPECT_EQ(said, "kelmaris: " + tip + "\n") << "one line, once";
        EXPECT_TRUE(boxes.Errors().empty());
    }
    device.SetOpenResult(0);
    // Index 0 is still selected. Choosing the same port again must try the opening anew, now with
    // success, and clear the old reason from the tooltip.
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
    // Compared with the full record of sleeps, so this also shows that the start did not sleep.
    EXPECT_EQ(loop.Sleeps(), std::vector<int>{1000});
    EXPECT_TRUE(form->Drive->Port->Open());
}

// The robot behind the port the operator leaves is stopped before the port
// closes; the one behind the port chosen starts standing, held when the
// console shows it held.
TEST_F(MotorPanelTest, AComSwitchLeavesTheFirstBoardStandingAndStartsTheNextStandingAndHeldAsShown)
{
    existingComs = {1, 2};
    // The second round begins on the port the first one ended on, so the switch is tried from COM1
    // to COM2 and back again.
    for (const bool held : {false, true}) {
        SCOPED_TRACE(held ? "held" : "running");
        form->TrackBar3->setValue(100);
        form->TrackBar4->setValue(30);
        form->TrackBar1->setValue(20000);
        if (held)
            form->Button3->click();
        // The button names what its next click will do: "Rozjet" while the board is held,
        // "Zastavit" while it runs.
        ASSERT_EQ(form->Button3->text().toStdString(), held ? "Rozjet" : "Zastavit");
        // A copy, not a reference: the list of openings grows when the port is switched, which may
        // move its elements.
        const ComOpening leaving = openings.back();
        loop.Advance(40);
        ASSERT_TRUE(loop.PumpUntil([&] {
            const auto frames = Decode(device.Sent(), leaving.from, SIZE_MAX);
            // A motor with no frame yet and one last sent 0 both count as not driving. Both
            // periods must be on the wire, held or not, or the stops expected below would prove
            // nothing.
            return LastPeriod(frames, 0x01).value_or(0) != 0 && LastPeriod(frames, 0x06).value_or(0) != 0;
        })) << "driving";

        const int next = form->Drive->Port->ComNumber() == 1 ? 2 : 1;
        form->ComboBox1->setCurrentIndex(next - 1);
        emit form->ComboBox1->activated(next - 1);
        ASSERT_TRUE(form->Drive->Port->Open());
        ASSERT_GE(openings.size(), 2u);
        // The switch added the last opening, so the one before it is the port just left, and its
        // end offset is now known.
        const ComOpening left = openings[openings.size() - 2];
        const ComOpening entered = openings.back();
        ASSERT_EQ(entered.comNumber, next);
        // Limited to the bytes of the old opening, so the stops that start the new port cannot be
        // mistaken for stops on the old one.
        const auto before = Decode(device.Sent(), left.from, left.to);
        EXPECT_EQ(LastPeriod(before, 0x01), 0) << "motor 1 on the port let go of";
        EXPECT_EQ(LastPeriod(before, 0x06), 0) << "motor 2 on the port let go of";

        loop.Advance(100);
        // An empty output queue means that what was queued has gone to the device, so the record
        // is complete when it is decoded.
        ASSERT_TRUE(loop.PumpUntil([&] { return form->Drive->Port->OutQueCount() == 0; }));
        const auto after = Decode(device.Sent(), entered.from, SIZE_MAX);
        // Fatal, because the three frames copied next must exist.
        ASSERT_GE(after.size(), 3u);
        const std::vector<WireFrame> first(after.begin(), after.begin() + 3);
        EXPECT_EQ(first, (std::vector<WireFrame>{{0x01, 0}, {0x06, 0}, {0x0A, held ? 0 : 1}}))
            << "both motors stand, then the board is held or running as the console shows";
        // Looks through everything sent on the new port, not just its first frames: the old speeds
        // must not come back with a later refresh.
        const auto moving = std::ranges::find_if(
            after, [](const WireFrame& f) { return (f.command == 0x01 || f.command == 0x06) && f.value != 0; });
        // The text after the check is evaluated only when it fails, so the end iterator is not
        // dereferenced when no such frame was found.
        EXPECT_TRUE(moving == after.end()) << "a period on the new port: " << testing::PrintToString(*moving);
        for (const console::TTrackBar* bar : {form->TrackBar1, form->TrackBar2, form->TrackBar3, form->TrackBar4})
            EXPECT_EQ(bar->value(), 0);
        EXPECT_EQ(form->Button3->text().toStdString(), held ? "Rozjet" : "Zastavit") << "the hold stays";
        if (held)
            form->Button3->click();
    }
}

// A board the last console left held (its Esc before it closed) would stay
// held under a console that shows "Zastavit", and leap off at the slider's
// speed on the next "Zastavit", "Rozjet". The start tells it what the
// console shows, standing.
TEST_F(MotorPanelTest, TheStartTellsTheBoardBothStopsThenThatItRuns)
{
    ASSERT_FALSE(openings.empty());
    ASSERT_EQ(form->Button3->text().toStdString(), "Zastavit");
    loop.Advance(100);
    ASSERT_TRUE(loop.PumpUntil([&] { return form->Drive->Port->OutQueCount() == 0; }));
    // Counts from the very first opening, so these are the first bytes the board gets from this
    // console.
    const auto frames = Decode(device.Sent(), openings.front().from, SIZE_MAX);
    ASSERT_GE(frames.size(), 3u);
    // Command 0x0A carries 1 for running and 0 for held. It comes after both stops, so a board
    // released by it has no old speed to leap off with.
    EXPECT_EQ(std::vector<WireFrame>(frames.begin(), frames.begin() + 3),
              (std::vector<WireFrame>{{0x01, 0}, {0x06, 0}, {0x0A, 1}}));
}

// The line-rate frame carries 16 bits and the port knows its own rates: a
// rate of the list that the two ends could not both follow is refused
// before anything reaches the board.
TEST_F(MotorPanelTest, EachListedRateIsTakenByBothEndsOrRefusedWithNothingSent)
{
    struct Case {
        const char* item;
        const char* refusal;  // nullptr: taken
    };
    // 28800 would fit the frame's 16 bits but is refused by the port; 76800 and 115200 exceed
    // 65535, and 115200 cut to 16 bits would arrive as 49664. Refused rates stand between taken
    // ones, so the rate to be kept varies.
    const Case cases[] = {
        {"2400", nullptr},  {"28800", "cannot be set"}, {"4800", nullptr},  {"76800", "at most 65535"},
        {"14400", nullptr}, {"19200", nullptr},        {"38400", nullptr}, {"115200", "at most 65535"},
        {"57600", nullptr}, {"9600", nullptr},
    };
    // Guards the table: an item added to the list without a case here fails at once.
    ASSERT_EQ(form->ComboBox2->count(), static_cast<int>(std::size(cases))) << "every item of the list";
    // Counts taken rates alone, because a refused one does not reach the increment below. So 2400
    // is chosen running, 4800 held, 14400 running, and so on.
    int taken = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        const int rate = std::stoi(c.item);
        // Every other rate taken is chosen with the board held.
        const bool held = !c.refusal && taken++ % 2 == 1;
        if (held)
            form->Button3->click();
        // Drains the queue first, or bytes from the case before would arrive later and be counted
        // against this one.
        ASSERT_TRUE(loop.PumpUntil([&] { return form->Drive->Port->OutQueCount() == 0; }));
        const int inForce = form->Drive->Port->Baud();
        const std::size_t sentBefore = device.Sent().size();
        const std::size_t openingsBefore = openings.size();
        const std::size_t sleepsBefore = loop.Sleeps().size();
        // The loop is not advanced after this, so the period stays off the wire: a refusal must
        // leave the record's size as it was, and a taken rate must send its stops of its own
        // accord.
        form->TrackBar3->setValue(50);  // driving; the next refresh is not yet due

        testing::internal::CaptureStderr();
        // Looked up by its text, so the order of the table need not match the order of the list.
        const int index = form->ComboBox2->findText(c.item);
        ASSERT_GE(index, 0);
        form->ComboBox2->setCurrentIndex(index);
        emit form->ComboBox2->activated(index);
        const std::string said = testing::internal::GetCapturedStderr();
        const std::string tip = form->ComboBox2->toolTip().toStdString();

        if (!c.refusal) {
            EXPECT_EQ(form->Drive->Port->Baud(), rate);
            ASSERT_EQ(openings.size(), openingsBefore + 1) << "reopened";
            // From the size noted above to the end of the opening that was in force: exactly what
            // the board heard at the old rate during this choice.
            const auto told = Decode(device.Sent(), sentBefore, openings[openingsBefore - 1].to);
            ASSERT_GE(told.size(), 3u);
            // The last three are compared, since the release or hold of the board may have put a
            // frame before them. The rate must come last, as the board changes over on it.
            EXPECT_EQ(std::vector<WireFrame>(told.end() - 3, told.end()),
                      (std::vector<WireFrame>{{0x01, 0}, {0x06, 0}, {0x04, rate}}))
                << "the robot stopped at the old rate, then the board told the rate the port now uses";
            EXPECT_EQ(form->TrackBar3->value(), 0) << "the sliders at rest";
            EXPECT_EQ(form->Drive->Motor1->StepPeriod, 0);
            EXPECT_TRUE(tip.empty()) << tip;
            EXPECT_EQ(said, "");
            loop.Advance(40);  // the refreshes at the new rate too
            ASSERT_TRUE(loop.PumpUntil([&] { return form->Drive->Port->OutQueCount() == 0; }));
            const auto atRate = Decode(device.Sent(), openings.back().from, SIZE_MAX);
            ASSERT_GE(atRate.size(), 3u);
            // The reopened port starts like any other: both stops first, then the state the button
            // shows.
            EXPECT_EQ(std::vector<WireFrame>(atRate.begin(), atRate.begin() + 3),
                      (std::vector<WireFrame>{{0x01, 0}, {0x06, 0}, {0x0A, held ? 0 : 1}}))
                << "at the new rate the robot stands first, held or running as the console shows";
            // Lets the board go again, so that the next case starts from a running one.
            if (held)
                form->Button3->click();
            continue;
        }
        EXPECT_EQ(form->Drive->Port->Baud(), inForce);
        // The test itself moved the list to the refused item, so the console has to set it back.
        EXPECT_EQ(form->ComboBox2->currentText().toStdString(), std::to_string(inForce)) << "the list shows the rate in force";
        EXPECT_EQ(device.Sent().size(), sentBefore) << "nothing reached the board";
        // Checked besides the record of sent bytes, because a frame could still be waiting in the
        // queue.
        EXPECT_EQ(form->Drive->Port->OutQueCount(), 0) << "nothing queued for it";
        EXPECT_EQ(openings.size(), openingsBefore) << "the port untouched";
        EXPECT_EQ(loop.Sleeps().size(), sleepsBefore) << "no wait";
        // A refusal must not stop the robot: the chassis slider keeps its 50.
        EXPECT_EQ(form->TrackBar3->value(), 50) << "nothing else changes";
        EXPECT_NE(tip.find(c.item), std::string::npos) << tip;
        EXPECT_NE(tip.find(c.refusal), std::string::npos) << tip;
        EXPECT_EQ(said, "kelmaris: " + tip + "\n") << "one line";
        EXPECT_TRUE(boxes.Errors().empty());
    }
}

TEST_F(MotorPanelTest, TheStatusTimerDrainsWhatTheBoardSent)
{
    device.Receive({1, 2, 3, 4, 5});
    // Bytes in the device are not enough by themselves; the event tells the port that there is
    // something to read.
    device.RaiseEvent(platform::EV_RXCHAR);
    // Waits until the bytes are in the port's input queue, or the count of 0 below could be true
    // before they had come.
    ASSERT_TRUE(loop.PumpUntil([&] { return form->Drive->Port->InQueCount() == 5; }));
    loop.Advance(100);
    EXPECT_EQ(form->Drive->Port->InQueCount(), 0);
    // A much larger block has to be gone within the same stretch of time, not just a handful of
    // bytes.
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
    // A QWidget may not be created before the application object exists, and this test has no
    // fixture to see to it.
    TestApplication();
    console::TTrackBar bar(nullptr);
    bar.setRange(-10, 10);
    std::vector<console::TTrackBar*> senders;
    bar.OnChange = [&](console::TTrackBar* Sender) { senders.push_back(Sender); };
    bar.setValue(5);
    bar.setValue(5);
    bar.setValue(-3);
    // Three calls, two events: 5 is a change, the second 5 is not, and -3 is one again.
    EXPECT_EQ(senders, (std::vector<console::TTrackBar*>{&bar, &bar}));
}
