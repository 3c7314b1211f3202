/*
 * Plays the operator, the stick and the chassis against the console model, with no window or
 * hardware behind it. One recorder stands for both the view and the chassis and passes moves of
 * the two chassis sliders back into the model, so a stick report can be followed from its axes to
 * a slider position and on to a speed command. The stick and hold tests compare that log in order
 * and clear it between steps, because arming, last buttons and hold carry over from call to call.
 * The settings tests run on a registry file in a temporary folder and check values, kinds and
 * order.
 */
#include "console/ConsoleModel.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using console::TConsoleModel;
using console::TMotorMode;
using console::TSlider;
using SettingId = TConsoleModel::TSettingId;

namespace {

// Six significant digits drop the rounding noise of binary fractions, so speeds can be compared as
// text: 0.03 + 0.27 * 50 / 100 is logged as "0.165". A negative zero would come out as "-0" and
// fail against "0".
std::string Number(double Value)
{
    // The longest finite result, such as "-1.23457e-308", takes 13 characters and the terminator,
    // so 32 leaves room to spare.
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", Value);
    return text;
}

// The window and the chassis as the model sees them, in one log so that the
// order of what it shows and what it commands is seen. A slider moves, and
// runs its handler, only when its position changes, as the window's do.
class Recorder : public console::TConsoleView, public console::TChassisCommands {
public:
    // The position is stored and logged before the handler runs. That is why "Turn=100" stands
    // ahead of "angular 0.5" in the logs, and why a repeat of the same position from inside the
    // handler would end at once.
    void ShowSlider(TSlider Slider, int Position) override
    {
        // The enumerator's value indexes both arrays, so the names below must stay in the
        // enumerators' order.
        int& position = positions[static_cast<int>(Slider)];
        if (position == Position)
            return;
        position = Position;
        static const char* const names[] = {"Motor1", "Motor2", "Move", "Turn"};
        log.push_back(std::string(names[static_cast<int>(Slider)]) + "=" + std::to_string(Position));
        // Motor sliders are logged but run no handler here, so "Motor1=0" is followed by no speed
        // command of its own.
        if (Slider == TSlider::Move)
            model->MoveSliderChanged(Position);
        if (Slider == TSlider::Turn)
            model->TurnSliderChanged(Position);
    }
    void ToggleMotorMode(TMotorMode Mode) override
    {
        static const char* const names[] = {"toggle freewheel", "toggle half step", "toggle output lines"};
        log.push_back(names[static_cast<int>(Mode)]);
    }
    // The caption offers the opposite of the state: while held the button reads "Rozjet", while
    // running "Zastavit".
    void ShowHeld(bool Held) override { log.push_back(Held ? "caption Rozjet" : "caption Zastavit"); }
    void LetGoOfSliders() override { log.push_back("let go of the sliders"); }
    // Kept apart from the log, so that a message to the operator does not disturb a comparison of
    // moves and commands.
    void Notice(const std::string& Text) override { notices.push_back(Text); }

    void SetForwardSpeed(double Speed) override { log.push_back("forward " + Number(Speed)); }
    void SetAngularSpeed(double Speed) override { log.push_back("angular " + Number(Speed)); }
    void SetHalted(bool Halted) override { log.push_back(Halted ? "halted" : "running"); }

    // Must be set before a Move or Turn slider changes, since ShowSlider calls through it without
    // a check. It cannot come with construction, as the model itself is built on a reference to
    // the recorder.
    TConsoleModel* model = nullptr;
    // Starts with all sliders at 0. Tests also write here directly to place a slider without a log
    // entry or a handler call.
    std::array<int, 4> positions{};
    std::vector<std::string> log;
    std::vector<std::string> notices;
};

using Log = std::vector<std::string>;

// The model with the console's default forward limits, turning limits of
// their own, and a calibrated stick's scale (X ±400, Y ±300), steering
// ticked unless a test says otherwise.
class ConsoleModelTest : public testing::Test {
protected:
    // The recorder becomes both view and chassis, which puts moves and commands in one sequence.
    // The two pairs of limits differ so that a mix-up shows: full deflection must give 0.3 forward
    // but 0.5 turning.
    ConsoleModelTest()
    {
        window.model = &model;
        model.SetChassis(&window);
        model.MoveSpeedMin = 0.03;
        model.MoveSpeedMax = 0.3;
        model.RotateSpeedMin = 0.02;
        model.RotateSpeedMax = 0.5;
    }

    // X and Y have different scales, so the same share of travel needs different readings: X 40 of
    // 400 and Y 30 of 300 are both 0.1. Left at its default, Buttons reports that none is pressed.
    void Report(std::int32_t X, std::int32_t Y, std::uint16_t Buttons = 0, bool Steering = true)
    {
        model.StickMoved(X, Y, Buttons, 400, 300, Steering);
    }

    // Steering from a stick seen at rest, with nothing logged yet.
    void StickInCharge()
    {
        // A centred report with steering ticked is what arms the stick. It also pulls a chassis
        // slider that stands elsewhere back to 0, which is why the log is cleared last.
        Report(0, 0);
        // A failed ASSERT leaves this helper but not the test that called it; the test goes on,
        // marked as failed.
        ASSERT_TRUE(model.StickInCharge(true));
        window.log.clear();
    }

    // Full forward and full right, from a stick in charge.
    void DriveAtFullDeflection()
    {
        StickInCharge();
        // Y is negative when the stick is pushed forward: -300 of 300 becomes Move=100, while X
        // keeps its sign. Turn is served before Move, an order that the logs below rely on.
        Report(400, -300);
        ASSERT_EQ(window.log, (Log{"Turn=100", "angular 0.5", "Move=100", "forward 0.3"}));
        window.log.clear();
    }

    // Declared ahead of the model because members are built in this order and the model's
    // initializer takes a reference to the recorder.
    Recorder window;
    TConsoleModel model{window};
};

// ---------------------------------------------------------------------------
// Mappings

struct StickRow {
    double deflection;
    int position;
};

TEST(StickPosition, NothingWithinTheDeadZoneThenLinearToTheSlidersLimits)
{
    const StickRow rows[] = {
        {0, 0},
        {0.1, 0},       // the dead zone's edges belong to it
        {-0.1, 0},
        {0.1000001, 0}, // just beyond: rounds to 0
        {0.11, 1},
        {-0.11, -1},
        {0.55, 50},
        {-0.55, -50},
        {1, 100},
        {-1, -100},
        {1.5, 100},     // a stick beyond its calibrated range
        {-7, -100},
        {std::numeric_limits<double>::quiet_NaN(), 0},
    };
    for (const StickRow& row : rows)
        EXPECT_EQ(TConsoleModel::StickPosition(row.deflection), row.position) << "deflection " << row.deflection;
}

// Serves both speed tests, though their positions are on different scales: up to 100 for the
// chassis sliders and up to 32767 for the motor sliders.
struct SpeedRow {
    int position;
    double min;
    double max;
    double speed;
};

// The speed is min + (max - min) * |position| / 100, and the slider's sign is applied afterwards.
// Position 50 between 0.03 and 0.3 gives 0.03 + 0.135 = 0.165. Position 0 is a case of its own: it
// gives 0, not the minimum.
TEST(ChassisSliderSpeed, ZeroAtRestThenFromTheMinimumToTheMaximumWithTheSlidersSign)
{
    const SpeedRow rows[] = {
        {0, 0.03, 0.3, 0},
        {1, 0.03, 0.3, 0.03 + 0.27 / 100},
        {-1, 0.03, 0.3, -(0.03 + 0.27 / 100)},
        {50, 0.03, 0.3, 0.165},
        {100, 0.03, 0.3, 0.3},
        {-100, 0.03, 0.3, -0.3},
        {100, 0.05, 0.6, 0.6},
        // A minimum above the maximum is taken as it is: the speed falls.
        {100, 0.3, 0.03, 0.03},
        {1, 0.3, 0.03, 0.3 - 0.27 / 100},
        // A negative minimum reverses the slow end.
        {1, -0.3, 0.3, -0.3 + 0.6 / 100},
    };
    // The expected sums and the model's may round differently in the last bits, so they are
    // compared within a tolerance.
    for (const SpeedRow& row : rows)
        EXPECT_NEAR(TConsoleModel::ChassisSliderSpeed(row.position, row.min, row.max), row.speed, 1e-12)
            << "position " << row.position << " between " << row.min << " and " << row.max;
}

// The same rule on a scale of 32767 steps: position 1 is already one step above the minimum, 0.1 +
// 2.9 / 32767. With equal limits the slider has a single speed, here 0.5, in the tested direction.
TEST(MotorSliderSpeed, FromTheMinimumAtTheFirstStepToTheMaximumAtTheEnd)
{
    const SpeedRow rows[] = {
        {0, 0.1, 3.0, 0},
        {1, 0.1, 3.0, 0.1 + 2.9 / 32767},
        {-1, 0.1, 3.0, -(0.1 + 2.9 / 32767)},
        {32767, 0.1, 3.0, 3.0},
        {-32767, 0.1, 3.0, -3.0},
        {16384, 0.1, 1.0, 0.1 + 0.9 * 16384 / 32767},
        {32767, 0.5, 0.5, 0.5},
    };
    for (const SpeedRow& row : rows)
        EXPECT_NEAR(TConsoleModel::MotorSliderSpeed(row.position, row.min, row.max), row.speed, 1e-12)
            << "position " << row.position << " between " << row.min << " and " << row.max;
}

TEST_F(ConsoleModelTest, TheChassisSlidersCommandTheirSpeedsWithinTheLimitsInForce)
{
    // The handlers are called directly, not through ShowSlider, so the log holds speeds without
    // slider entries. Turning at -50 gives -(0.02 + 0.48 / 2) = -0.26.
    model.MoveSliderChanged(50);
    model.TurnSliderChanged(-50);
    // Changing a limit sends nothing by itself; the next slider move picks it up, so position 100
    // now gives 0.6.
    model.MoveSpeedMax = 0.6;
    model.MoveSliderChanged(100);
    model.MoveSliderChanged(0);
    EXPECT_EQ(window.log, (Log{"forward 0.165", "angular -0.26", "forward 0.6", "forward 0"}));
}

// ---------------------------------------------------------------------------
// The stick

TEST_F(ConsoleModelTest, TheStickSteersOnlyOnceSeenAtRestAndSaysSoOnce)
{
    // Two reports off centre in a row: the first brings the notice, which quotes its readings X
    // 400 and Y 0, and the second stays silent.
    Report(400, 0);
    Report(0, -300);
    EXPECT_TRUE(window.log.empty()) << "a stick never seen at rest moves no slider";
    ASSERT_EQ(window.notices.size(), 1u) << "told once, not at every report";
    EXPECT_EQ(window.notices[0], "the joystick steers the chassis once it has been seen at rest; it reads X 400, Y 0 "
                                 "now (calibrate it if it never comes to rest)");
    EXPECT_FALSE(model.StickInCharge(true));

    // 40 / 400 and 30 / 300 are both 0.1, and the edge belongs to the dead zone, so this report
    // arms the stick. The sliders already stand at 0 and log nothing.
    Report(40, 30);  // within the dead zone: at rest
    EXPECT_TRUE(model.StickInCharge(true));
    EXPECT_FALSE(model.StickInCharge(false)) << "a stick pulled out is in charge of nothing";
    Report(0, -300);
    // Turn is missing from the log because it stood at 0 and was asked to go to 0 again.
    EXPECT_EQ(window.log, (Log{"Move=100", "forward 0.3"}));

    // Waiting again (found again, a port switch): the next wait is told again.
    model.AwaitStickAtRest();
    window.log.clear();
    Report(400, 0);
    EXPECT_TRUE(window.log.empty());
    EXPECT_EQ(window.notices.size(), 2u);
}

struct ReportRow {
    std::int32_t x;
    std::int32_t y;
    int turn;
    int move;
};

// The rows run on one model, each starting from the positions the row before left, so the last one
// also proves that a centred stick brings the sliders back from 100 to 0. For 220 and -165 the
// deflections are 0.55 and -0.55, hence 50 on both.
TEST_F(ConsoleModelTest, AReportMovesBothChassisSlidersBeyondTheDeadZoneOnly)
{
    StickInCharge();
    const ReportRow rows[] = {
        {40, 0, 0, 0},       // 0.1 of X's scale: the dead zone's edge
        {0, -30, 0, 0},      // 0.1 of Y's
        {44, -33, 1, 1},     // 0.11 of each
        {400, 0, 100, 0},
        {-400, 300, -100, -100},
        {220, -165, 50, 50},
        {800, -600, 100, 100},  // beyond the calibrated range
        {-40, 30, 0, 0},
    };
    for (const ReportRow& row : rows) {
        Report(row.x, row.y);
        EXPECT_EQ(window.positions[static_cast<int>(TSlider::Turn)], row.turn) << "X " << row.x;
        EXPECT_EQ(window.positions[static_cast<int>(TSlider::Move)], row.move) << "Y " << row.y;
    }
}

TEST_F(ConsoleModelTest, WithSteeringUntickedTheStickIsNeitherArmedNorMovesTheSliders)
{
    // Centred, so this report would arm the stick if steering were ticked.
    Report(0, 0, 0, false);
    EXPECT_FALSE(model.StickInCharge(true));
    Report(400, -300, 0, false);
    EXPECT_TRUE(window.log.empty());
    EXPECT_TRUE(window.notices.empty()) << "nothing to wait for";
}

TEST_F(ConsoleModelTest, NothingSteersWhileACalibrationRunsAndTheStickMustComeToRestAfterwards)
{
    DriveAtFullDeflection();
    {
        // The calibration counts as running for as long as this object lives. Its end does not
        // hand control back: the stick has to be seen at rest anew, although it was in charge
        // before.
        const TConsoleModel::TCalibrationRun calibration(model);
        EXPECT_FALSE(model.StickInCharge(true));
        EXPECT_FALSE(model.StickSteers(true, true));
        Report(-400, 300);  // the operator sweeps the stick
        // Passing through the centre during the sweep must not count as rest, or the next report
        // would drive the chassis.
        Report(0, 0);
        Report(400, 0);
        EXPECT_TRUE(window.log.empty());
        EXPECT_TRUE(window.notices.empty()) << "the sweep is no stick waiting for rest";
    }
    EXPECT_FALSE(model.StickInCharge(true));
    Report(400, 0);
    EXPECT_TRUE(window.log.empty()) << "still held out after the calibration";
    Report(0, 0);
    Report(-400, 0);
    // Both sliders had stayed at 100 since before the calibration. The centred report therefore
    // arms the stick and puts them to 0 first, and the turn to the left comes after that.
    EXPECT_EQ(window.log, (Log{"Turn=0", "angular 0", "Move=0", "forward 0", "Turn=-100", "angular -0.5"}));
}

TEST_F(ConsoleModelTest, ReleasingTheChassisPutsItsSlidersThenBothWheelsAtRest)
{
    DriveAtFullDeflection();
    ASSERT_TRUE(model.StickSteers(true, true));
    model.ReleaseChassisFromStick();
    // Zero is commanded twice: once by the handlers as the sliders move to 0, then straight to the
    // wheels whatever the sliders did.
    EXPECT_EQ(window.log, (Log{"Turn=0", "angular 0", "Move=0", "forward 0", "angular 0", "forward 0"}));

    // Sliders already at rest move nothing: the wheels are stopped all the
    // same (a motor slider may have set their speeds).
    window.log.clear();
    model.ReleaseChassisFromStick();
    EXPECT_EQ(window.log, (Log{"angular 0", "forward 0"}));

    // No chassis (the window closing): nothing to release.
    model.SetChassis(nullptr);
    window.log.clear();
    model.ReleaseChassisFromStick();
    EXPECT_TRUE(window.log.empty());
}

struct SteersRow {
    bool steeringTicked;
    bool stickPresent;
    bool seenAtRest;
    bool steers;
};

// What switching the stick off decides: only a stick that steers lets go of
// the chassis; one that never did leaves the sliders where they are.
TEST_F(ConsoleModelTest, TheStickSteersWhenTickedThereAndSeenAtRest)
{
    // The first row meets all three conditions and each of the others drops a single one, so a
    // condition left out of the decision makes one row fail.
    const SteersRow rows[] = {
        {true, true, true, true},
        {false, true, true, false},
        {true, false, true, false},
        {true, true, false, false},
    };
    for (const SteersRow& row : rows) {
        // Takes back the arming of the row before; without it the last row would find the stick
        // still seen at rest.
        model.AwaitStickAtRest();
        if (row.seenAtRest)
            Report(0, 0);
        EXPECT_EQ(model.StickSteers(row.steeringTicked, row.stickPresent), row.steers)
            << row.steeringTicked << row.stickPresent << row.seenAtRest;
    }
}

TEST_F(ConsoleModelTest, UntickingSteeringWhileTheStickDrivesStopsTheChassisAndTickingWaitsForRest)
{
    DriveAtFullDeflection();
    // The stick was steering until this call, so unticking runs the same release as
    // ReleaseChassisFromStick, with the same six entries.
    model.SteeringSwitched(false, true);
    EXPECT_EQ(window.log, (Log{"Turn=0", "angular 0", "Move=0", "forward 0", "angular 0", "forward 0"}));
    EXPECT_FALSE(model.StickInCharge(true));

    window.log.clear();
    // Ticking again does not arm the stick. It is still fully deflected in the next report and
    // must pass through rest first.
    model.SteeringSwitched(true, true);
    Report(400, -300);
    EXPECT_TRUE(window.log.empty()) << "given back, the stick takes over only from rest";
}

TEST_F(ConsoleModelTest, UntickingSteeringOfAStickNotInChargeLeavesTheSliders)
{
    // Written straight into the recorder, so neither the log nor the model's handler sees it. A
    // release would show up as "Move=0".
    window.positions[static_cast<int>(TSlider::Move)] = 60;  // set by hand
    Report(400, 0);
    model.SteeringSwitched(false, true);
    EXPECT_TRUE(window.log.empty());
    // The centred report moves the slider from 60 to 0, and the helper then clears the log. A
    // release after this would still log its two wheel stops, so an empty log proves that none
    // ran.
    StickInCharge();
    model.SteeringSwitched(false, false);  // pulled out meanwhile
    EXPECT_TRUE(window.log.empty());
}

TEST_F(ConsoleModelTest, AStickLostStopsTheChassisOnlyWhenItSteers)
{
    DriveAtFullDeflection();
    // This call must leave the sliders at 100 as well as the log empty, or the next one could not
    // log "Turn=0" and "Move=0".
    model.StickLost(false);
    EXPECT_TRUE(window.log.empty());
    model.StickLost(true);
    EXPECT_EQ(window.log, (Log{"Turn=0", "angular 0", "Move=0", "forward 0", "angular 0", "forward 0"}));
}

struct ButtonsRow {
    std::uint16_t buttons;
    bool steering;
    Log toggles;
};

// Rows run in sequence, and each mask is compared with the one before. Bit 0x1 stands for
// freewheel, 0x2 for half step and 0x4 for the output lines. When the mask changes, all buttons
// pressed in it toggle, not just the new ones: from 0x2 to 0x7 half step toggles again although
// its button was held.
TEST_F(ConsoleModelTest, AButtonChangeTogglesItsModeOnBothMotorsOnlyWhileSteering)
{
    const ButtonsRow rows[] = {
        {0x1, true, {"toggle freewheel"}},
        {0x1, true, {}},  // held: no change, no toggle
        {0x2, true, {"toggle half step"}},
        {0x7, true, {"toggle freewheel", "toggle half step", "toggle output lines"}},
        {0x8, true, {}},  // a button without a mode
        {0x0, true, {}},  // released
        {0x4, false, {}}, // unticked: the report still counts as seen
        {0x4, true, {}},
        {0x1, true, {"toggle freewheel"}},
    };
    Report(400, 0);  // not at rest: the buttons work all the same
    window.log.clear();
    for (const ButtonsRow& row : rows) {
        Report(400, 0, row.buttons, row.steering);
        EXPECT_EQ(window.log, row.toggles) << "buttons " << row.buttons;
        // Holds for the unticked row too. Because 0x4 was remembered there, the same mask in the
        // next row is no change and toggles nothing once steering is back.
        EXPECT_EQ(model.LastButtons(), row.buttons);
        window.log.clear();
    }
}

TEST_F(ConsoleModelTest, AReportMovesTheSlidersBeforeItsButtonsToggleAModeWhichTheyDoAlsoBeforeRest)
{
    Report(400, 0);
    // The first report has already used up its notice. Clearing the list and waiting again makes
    // the count of 1 belong to the report that carries the button.
    window.notices.clear();
    model.AwaitStickAtRest();
    Report(400, 0, 0x1);
    EXPECT_EQ(window.log, (Log{"toggle freewheel"}));
    EXPECT_EQ(window.notices.size(), 1u);
    // Arms the stick and releases the button in one report, so that the next one brings both a
    // slider move and a fresh button change.
    Report(0, 0, 0x0);
    window.log.clear();
    Report(0, -300, 0x2);
    EXPECT_EQ(window.log, (Log{"Move=100", "forward 0.3", "toggle half step"}));
}

// ---------------------------------------------------------------------------
// Rest and the hold

TEST_F(ConsoleModelTest, AllToRestMovesEverySliderInTurnThenStopsBothWheels)
{
    // No slider stands at 0, so each of the four has to appear in the log.
    window.positions = {100, -200, 50, -50};
    model.AllToRest();
    // The operator's grip on the sliders is ended before they are moved. Move comes before Turn
    // here, the reverse of a release from the stick. The closing pair stops the wheels directly,
    // since the motor sliders logged no command for them.
    EXPECT_EQ(window.log, (Log{"let go of the sliders", "Motor1=0", "Motor2=0", "Move=0", "forward 0", "Turn=0",
                               "angular 0", "angular 0", "forward 0"}));
}

TEST_F(ConsoleModelTest, TheHoldButtonAlternatesAndTheBoardIsToldBeforeTheCaptionChanges)
{
    EXPECT_FALSE(model.Held());
    model.ToggleHold();
    EXPECT_TRUE(model.Held());
    model.ToggleHold();
    EXPECT_FALSE(model.Held());
    model.ToggleHold();
    // Three presses starting from running: held, released, held. Within each pair the chassis
    // entry comes before the caption.
    EXPECT_EQ(window.log, (Log{"halted", "caption Rozjet", "running", "caption Zastavit", "halted", "caption Rozjet"}));
}

TEST_F(ConsoleModelTest, HoldNeverReleasesAndARepeatTellsTheHoldInForce)
{
    model.RepeatHold();
    model.Hold();
    model.Hold();
    model.RepeatHold();
    // The first repeat sends "running", as nothing is held yet. The second Hold leaves no entry at
    // all, and the last repeat sends "halted" without touching the caption.
    EXPECT_EQ(window.log, (Log{"running", "halted", "caption Rozjet", "halted"}));
    EXPECT_TRUE(model.Held());
}

TEST_F(ConsoleModelTest, EscapeHoldsOnceAndPutsEverythingAtRestButNeverReleases)
{
    // Only the Move slider is off 0, so it is the one slider entry in the log.
    window.positions = {0, 0, 30, 0};
    model.StopKey();
    EXPECT_EQ(window.log, (Log{"halted", "caption Rozjet", "let go of the sliders", "Move=0", "forward 0", "angular 0",
                               "forward 0"}));
    window.log.clear();
    // Pressed again while held: the hold and its caption are not sent again, but the sliders are
    // let go and both wheels stopped once more.
    model.StopKey();
    EXPECT_EQ(window.log, (Log{"let go of the sliders", "angular 0", "forward 0"}));
    EXPECT_TRUE(model.Held());

    model.SetChassis(nullptr);
    window.log.clear();
    model.StopKey();
    EXPECT_TRUE(window.log.empty()) << "no chassis left to hold";
}

// Esc (and Ctrl+Z, which presses it) with the stick still held out: its
// next reports would put the sliders straight back, and "Rozjet" would drive
// at once. It steers again only from rest.
TEST_F(ConsoleModelTest, AfterEscapeAStickStillHeldOutSteersOnlyOnceSeenAtRest)
{
    // The sliders stand at 100 before the key and at 0 after it, so a stick that kept its control
    // would show at once as slider entries in the next report.
    DriveAtFullDeflection();
    model.StopKey();
    window.log.clear();
    Report(400, -300);
    Report(200, -150);
    EXPECT_EQ(window.log, Log{}) << "the stick still held out moves nothing";
    EXPECT_FALSE(model.StickInCharge(true));
    Report(0, 0);
    // The hold is still in force here, and the speed is commanded all the same: what ends the
    // stick's pause is the report at rest, not the release of the hold.
    Report(0, -300);
    EXPECT_EQ(window.log, (Log{"Move=100", "forward 0.3"})) << "from rest it steers again";
}

// ---------------------------------------------------------------------------
// Settings

const char* const Key = "\\Software\\Vandermolt\\Kelmaris";

class ConsoleSettingsTest : public testing::Test {
protected:
    // Can be called again within a test to read back what was stored. The tests that do so first
    // drop the earlier object, by reset or by the end of its scope.
    std::unique_ptr<platform::TRegistry> Open()
    {
        auto r = std::make_unique<platform::TRegistry>(dir / "Kelmaris.reg");
        // EXPECT rather than ASSERT, since an ASSERT needs a function that returns nothing. The
        // true lets the key be made when the file is still empty.
        EXPECT_TRUE(r->OpenKey(Key, true));
        return r;
    }

    // Every setting as RestoreAll hands it over, in its order.
    std::vector<std::pair<SettingId, double>> Restore(platform::TRegistry& Registry, std::string& Failure)
    {
        std::vector<std::pair<SettingId, double>> applied;
        // A failure comes back as text, empty when there was none, and does not stop the remaining
        // settings from being handed over.
        Failure = TConsoleModel::RestoreAll(Registry, [&](SettingId Id, double Value) {
            applied.emplace_back(Id, Value);
        });
        return applied;
    }

    TempDir dir;
};

// The integer flag picks the read method when the stored kind is checked; value is a double for
// both kinds.
struct DefaultRow {
    SettingId id;
    const char* name;
    bool integer;
    double value;
};

// The names, kinds and defaults are what users' files hold.
const DefaultRow Defaults[] = {
    {SettingId::WheelsDiameter, "WheelsDiameter", false, 0.1},
    {SettingId::WheelsDistance, "WheelsDistance", false, 0.34},
    {SettingId::WheelsMinRevolutions, "WheelsMinRevolutions", false, 0.1},
    {SettingId::WheelsMaxRevolutions, "WheelsMaxRevolutions", false, 3.0},
    {SettingId::JoystickCalibrationMinX, "JoystickCalibrationMinX", true, -300},
    {SettingId::JoystickCalibrationMinY, "JoystickCalibrationMinY", true, -300},
    {SettingId::JoystickCalibrationMaxX, "JoystickCalibrationMaxX", true, 300},
    {SettingId::JoystickCalibrationMaxY, "JoystickCalibrationMaxY", true, 300},
    {SettingId::MoveSpeedMin, "MoveSpeedMin", false, 0.03},
    {SettingId::MoveSpeedMax, "MoveSpeedMax", false, 0.3},
    {SettingId::RotateSpeedMin, "RotateSpeedMin", false, 0.03},
    {SettingId::RotateSpeedMax, "RotateSpeedMax", false, 0.3},
};

TEST_F(ConsoleSettingsTest, AnEmptyKeyGetsEveryDefaultInOrderStoredWithItsKind)
{
    auto r = Open();
    std::string failure;
    const auto applied = Restore(*r, failure);
    EXPECT_EQ(failure, "");
    ASSERT_EQ(applied.size(), std::size(Defaults));
    for (std::size_t i = 0; i < applied.size(); ++i) {
        const DefaultRow& row = Defaults[i];
        EXPECT_EQ(applied[i].first, row.id) << row.name;
        EXPECT_EQ(applied[i].second, row.value) << row.name;
        EXPECT_STREQ(TConsoleModel::Setting(row.id).Name, row.name);
        // The flag must be set on the four calibration limits and on no other setting, as it
        // decides what WriteAll may leave out.
        EXPECT_EQ(TConsoleModel::Setting(row.id).StickLimit, std::string(row.name).starts_with("Joystick"));
    }
    // Closed and opened again, so the defaults below are read from what was stored and not from
    // the first object.
    r.reset();
    auto stored = Open();
    for (const DefaultRow& row : Defaults) {
        if (row.integer)
            EXPECT_EQ(stored->ReadInteger(row.name), row.value) << row.name;
        else
            EXPECT_EQ(stored->ReadFloat(row.name), row.value) << row.name;
    }
}

TEST_F(ConsoleSettingsTest, AValueOfTheWrongKindKeepsItsDefaultTheFirstIsToldAndTheRestAreRead)
{
    {
        auto r = Open();
        // Two values have the wrong kind, this one and JoystickCalibrationMaxX. They keep 0.34 and
        // 300, while 2.0, 250 and 0.6 come from the file. The second failure goes untold.
        r->WriteInteger("WheelsDistance", 1);
        r->WriteFloat("WheelsMaxRevolutions", 2.0);
        r->WriteFloat("JoystickCalibrationMaxX", 250);  // a fraction where a whole number belongs
        r->WriteInteger("JoystickCalibrationMaxY", 250);
        r->WriteFloat("RotateSpeedMax", 0.6);
    }
    auto r = Open();
    std::string failure;
    const auto applied = Restore(*r, failure);
    EXPECT_EQ(failure, "Invalid data type for 'WheelsDistance'") << "only the first one";
    ASSERT_EQ(applied.size(), std::size(Defaults));
    const double expected[] = {0.1, 0.34, 0.1, 2.0, -300, -300, 300, 250, 0.03, 0.3, 0.03, 0.6};
    for (std::size_t i = 0; i < applied.size(); ++i)
        EXPECT_EQ(applied[i].second, expected[i]) << Defaults[i].name;
}

TEST_F(ConsoleSettingsTest, TheExitWritesTheWheelDistanceFirstThenTheRestAsRead)
{
    auto r = Open();
    std::vector<SettingId> asked;
    // With false the stick limits are written as well, so all twelve settings are asked for.
    TConsoleModel::WriteAll(*r, false, [&](SettingId Id) {
        asked.push_back(Id);
        // Gives each setting a value of its own, so one stored under another's name would show:
        // WheelsDiameter gets 1, JoystickCalibrationMinX 5 and RotateSpeedMax 12.
        return static_cast<double>(static_cast<int>(Id) + 1);
    });
    EXPECT_EQ(asked, (std::vector<SettingId>{
                         SettingId::WheelsDistance, SettingId::WheelsDiameter, SettingId::WheelsMinRevolutions,
                         SettingId::WheelsMaxRevolutions, SettingId::JoystickCalibrationMinX,
                         SettingId::JoystickCalibrationMinY, SettingId::JoystickCalibrationMaxX,
                         SettingId::JoystickCalibrationMaxY, SettingId::MoveSpeedMin, SettingId::MoveSpeedMax,
                         SettingId::RotateSpeedMin, SettingId::RotateSpeedMax}));
    r.reset();
    auto stored = Open();
    EXPECT_EQ(stored->ReadFloat("WheelsDiameter"), 1);
    EXPECT_EQ(stored->ReadInteger("JoystickCalibrationMinX"), 5) << "with its kind";
    EXPECT_EQ(stored->ReadFloat("RotateSpeedMax"), 12);
}

// With floatMaxY set, the fourth limit is stored as a fraction: present, but of the wrong kind.
struct LimitsRow {
    const char* what;
    std::vector<std::pair<const char*, std::int32_t>> stored;
    bool floatMaxY;
    bool usable;
};

TEST_F(ConsoleSettingsTest, StoredStickLimitsAreWorthKeepingOnlyWhenAllFourSpanARange)
{
    const LimitsRow rows[] = {
        {"a range", {{"JoystickCalibrationMinX", -300}, {"JoystickCalibrationMinY", -200},
                     {"JoystickCalibrationMaxX", 300}, {"JoystickCalibrationMaxY", 200}}, false, true},
        {"one missing", {{"JoystickCalibrationMinX", -300}, {"JoystickCalibrationMinY", -200},
                         {"JoystickCalibrationMaxX", 300}}, false, false},
        {"one of the wrong kind", {{"JoystickCalibrationMinX", -300}, {"JoystickCalibrationMinY", -200},
                                   {"JoystickCalibrationMaxX", 300}}, true, false},
        {"all 0", {{"JoystickCalibrationMinX", 0}, {"JoystickCalibrationMinY", 0},
                   {"JoystickCalibrationMaxX", 0}, {"JoystickCalibrationMaxY", 0}}, false, false},
        {"no range on Y", {{"JoystickCalibrationMinX", -300}, {"JoystickCalibrationMinY", 0},
                           {"JoystickCalibrationMaxX", 300}, {"JoystickCalibrationMaxY", 0}}, false, false},
        {"none", {}, false, false},
    };
    int n = 0;
    for (const LimitsRow& row : rows) {
        // A file of its own for each row, or limits stored by an earlier row would fill the gaps
        // of "one missing" and "none".
        platform::TRegistry r(dir / ("Kelmaris" + std::to_string(n++) + ".reg"));
        ASSERT_TRUE(r.OpenKey(Key, true));
        for (const auto& [name, value] : row.stored)
            r.WriteInteger(name, value);
        if (row.floatMaxY)
            r.WriteFloat("JoystickCalibrationMaxY", 200);
        EXPECT_EQ(TConsoleModel::StoredStickLimitsUsable(r), row.usable) << row.what;
        // Limits in force that are all 0 have no range, so the stored ones are kept if they are
        // usable. Limits in force that do span a range are written whatever the file holds.
        EXPECT_EQ(TConsoleModel::KeepStoredStickLimits(r, 0, 0, 0, 0), row.usable)
            << row.what << ": limits in force without a range";
        EXPECT_FALSE(TConsoleModel::KeepStoredStickLimits(r, -10, -10, 10, 10))
            << row.what << ": limits in force with a range are written";
    }
}

TEST_F(ConsoleSettingsTest, KeptStickLimitsAreNotWrittenAndTheOthersAre)
{
    auto r = Open();
    r->WriteInteger("JoystickCalibrationMinX", -111);
    std::vector<SettingId> asked;
    TConsoleModel::WriteAll(*r, true, [&](SettingId Id) {
        asked.push_back(Id);
        return 7.0;
    });
    // Twelve settings less the four stick limits. The callback is not even asked for those that
    // are kept.
    EXPECT_EQ(asked.size(), 8u);
    for (const SettingId id : asked)
        EXPECT_FALSE(TConsoleModel::Setting(id).StickLimit);
    // Had the limit been written, it would read 7. The one below was never stored, and keeping
    // must not create it.
    EXPECT_EQ(r->ReadInteger("JoystickCalibrationMinX"), -111);
    EXPECT_FALSE(r->ValueExists("JoystickCalibrationMaxY"));
    EXPECT_EQ(r->ReadFloat("MoveSpeedMin"), 7.0);
}

} // namespace
