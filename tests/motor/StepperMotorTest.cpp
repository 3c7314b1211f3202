/*
 * Drives a stepper motor object on a hand-advanced loop and checks the period it stores, the
 * speeds it reads back, the bytes that reach a recording channel and the change notifications.
 * Setters act at once on the stored state and send mode frames directly, while the period travels
 * only when the loop is advanced to the next refresh. The tests share one fixture whose handler
 * counts notifications, so a test that cares about a single call first clears the counter and the
 * recorded bytes. Two table-driven suites cover speed conversion and the order of storing, sending
 * and notifying.
 */
#include "RecordingChannel.h"
#include "motor/StepperMotor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>

using motor::TStepperMotor;
using platform::ManualUiLoop;

namespace {

// The loop and channel are declared before the motor, which holds on to both, so they are
// destroyed after it.
struct MotorFixture : ::testing::Test {
    ManualUiLoop loop;
    RecordingChannel channel;
    TStepperMotor motor{loop};
    int notifications = 0;
    // The divisor as it stood at each notification, which shows whether it was stored before the
    // handler ran.
    std::vector<std::int32_t> divisorSeen;

    void SetUp() override
    {
        // Attached before the handler is set, so the counter starts at zero whatever attaching
        // does.
        motor.AttachPort(&channel);
        motor.OnChange = [this](platform::TObject* sender) {
            EXPECT_EQ(sender, &motor);
            ++notifications;
            divisorSeen.push_back(motor.StepDivisor);
        };
    }
    // The frame the next refresh puts on the wire.
    Bytes NextRefresh()
    {
        // Drops what earlier setters sent, so the result holds only what the loop's advance by 20
        // produces. Callers expect exactly one three-byte period frame from it.
        channel.Take();
        loop.Advance(20);
        return channel.Take();
    }
};

} // namespace

TEST_F(MotorFixture, NewMotorStandsStillWithDefaults)
{
    // A second motor on the same loop, without a port. The channel belongs to the fixture's motor,
    // so the last check covers that one's construction and attaching.
    TStepperMotor fresh(loop);
    EXPECT_EQ(fresh.StepPeriod, 0);
    EXPECT_EQ(fresh.StepsPerSecond(), 0);
    EXPECT_EQ(fresh.RevolutionsPerSecond(), 0);
    EXPECT_EQ(fresh.LinearSpeed(), 0);
    EXPECT_EQ(fresh.StepDivisor, 1);
    EXPECT_EQ(fresh.MinRevolutions, 0.1);
    EXPECT_EQ(fresh.MaxRevolutions, 1.0);
    EXPECT_EQ(fresh.StepsPerRevolution, 200);
    EXPECT_EQ(fresh.PeriodUnit, 8e-6);
    EXPECT_EQ(fresh.WheelDiameter, 0);
    EXPECT_FALSE(fresh.Inverted || fresh.HalfStep || fresh.Freewheel || fresh.OutputLinesControl);
    EXPECT_TRUE(channel.bytes.empty()) << "construction sends nothing";
}

// One speed request and its expected outcome. The period is the stored value, negated on an
// inverted motor, while the rate keeps the sign of the request: one_rev_inverted stores -625 and
// reads back +200.
struct SpeedCase {
    // Also becomes the suffix of the test's name, so it must be unique and hold only letters,
    // digits and underscores.
    const char* name;
    bool inverted;
    double wheelDiameter;
    std::function<void(TStepperMotor&)> set;
    std::int16_t period;
    double stepsPerSecond;
    // An inverted motor is expected to notify once more than a plain one. Revs(0) notifies once,
    // but Steps(0) twice.
    int notifications;
};

// GoogleTest finds this by argument lookup and prints the name instead of the raw bytes of the
// struct.
void PrintTo(const SpeedCase& c, std::ostream* os) { *os << c.name; }

// MotorFixture already derives from Test, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class SpeedTable : public MotorFixture, public ::testing::WithParamInterface<SpeedCase> {};

TEST_P(SpeedTable, StoresTheRoundedPeriodAndReadsBackFromIt)
{
    const SpeedCase& c = GetParam();
    // Both must be in place before the request, because the conversion to a period depends on
    // them.
    motor.Inverted = c.inverted;
    motor.WheelDiameter = c.wheelDiameter;
    c.set(motor);
    EXPECT_EQ(motor.StepPeriod, c.period);
    EXPECT_NEAR(motor.StepsPerSecond(), c.stepsPerSecond, 1e-9);
    EXPECT_NEAR(motor.RevolutionsPerSecond(), c.stepsPerSecond / 200, 1e-12);
    // The speed is derived from the rounded period, not from the request: Linear(0.2) on a 0.1
    // wheel needs about 981.7, stores 982 and reads back slightly under 0.2.
    EXPECT_NEAR(motor.LinearSpeed(), c.stepsPerSecond / 200 * std::numbers::pi * c.wheelDiameter, 1e-12);
    EXPECT_EQ(notifications, c.notifications);
    EXPECT_TRUE(std::isfinite(motor.StepsPerSecond()));
    // The wire carries exactly the stored period.
    const auto bits = static_cast<std::uint16_t>(c.period);
    // Low byte first, in two's complement: 625 is 0x0271 and goes out as 01 71 02, -625 is 0xFD8F
    // and goes out as 01 8F FD.
    EXPECT_EQ(NextRefresh(), (Bytes{0x01, static_cast<std::uint8_t>(bits & 0xFF),
                                    static_cast<std::uint8_t>(bits >> 8)}));
}

// These helpers wrap a value and the setter it goes through, so one table can mix all three kinds
// of request.
static auto Revs(double v) { return [v](TStepperMotor& m) { m.SetRevolutionsPerSecond(v); }; }
static auto Steps(double v) { return [v](TStepperMotor& m) { m.SetStepsPerSecond(v); }; }
static auto Linear(double v) { return [v](TStepperMotor& m) { m.SetLinearSpeed(v); }; }
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A period is 125000 (one over the 8e-6 unit) divided by the steps per second. Revs(1250) is
// 250000 steps and gives exactly 0.5, which would round to 0 and is held at 1 instead. Revs(1e307)
// overflows to infinity when multiplied by 200, yet must run at period 1, whereas Revs(-kInf) must
// stop; the two differ only in the request itself, not in the converted value.
INSTANTIATE_TEST_SUITE_P(
    Speeds, SpeedTable,
    ::testing::Values(
        SpeedCase{"one_rev", false, 0.1, Revs(1.0), 625, 200, 2},
        SpeedCase{"one_rev_inverted", true, 0.1, Revs(1.0), -625, 200, 3},
        SpeedCase{"half_rev_back", false, 0, Revs(-0.5), -1250, -100, 2},
        SpeedCase{"slow_tenth", false, 0, Revs(0.1), 6250, 20, 2},
        SpeedCase{"three_revs_rounds", false, 0, Revs(3.0), 208, 125000.0 / 208, 2},
        // Exact ties go to the even neighbour: 2.5 -> 2 and 12.5 -> 12.
        SpeedCase{"tie_2_5_to_even", false, 0, Steps(50000), 2, 62500, 2},
        SpeedCase{"tie_12_5_to_even", false, 0, Steps(10000), 12, 125000.0 / 12, 2},
        SpeedCase{"zero_stops_one_notification", false, 0, Revs(0), 0, 0, 1},
        SpeedCase{"linear_0_2", false, 0.1, Linear(0.2), 982, 125000.0 / 982, 2},
        // Too slow for 16 bits: the slowest expressible period, same direction.
        SpeedCase{"too_slow_forward", false, 0, Steps(1.0), 32767, 125000.0 / 32767, 2},
        SpeedCase{"too_slow_backward", false, 0, Steps(-1.0), -32767, -125000.0 / 32767, 2},
        SpeedCase{"too_slow_inverted", true, 0, Revs(0.001), -32767, 125000.0 / 32767, 3},
        SpeedCase{"tiny_rate", false, 0, Steps(1e-300), 32767, 125000.0 / 32767, 2},
        // Exactly -32768 fits; its negation on an inverted motor does not.
        SpeedCase{"minus_32768_fits", false, 0, Steps(-125000.0 / 32768), -32768, -125000.0 / 32768, 2},
        SpeedCase{"minus_32768_negated", true, 0, Steps(-125000.0 / 32768), 32767, -125000.0 / 32767, 3},
        // Too fast for the wire (a period below 0.5): the fastest expressible
        // period, same direction, never standstill.
        SpeedCase{"too_fast_forward", false, 0, Revs(1250), 1, 125000, 2},
        SpeedCase{"too_fast_backward", false, 0, Steps(-250001), -1, -125000, 2},
        SpeedCase{"too_fast_inverted", true, 0, Revs(-1250), 1, -125000, 3},
        SpeedCase{"far_too_fast", false, 0, Steps(1e300), 1, 125000, 2},
        // A finite request whose conversion overflows is still a finite request.
        SpeedCase{"huge_revs", false, 0, Revs(1e307), 1, 125000, 2},
        SpeedCase{"huge_linear_backward", false, 0.1, Linear(-1e308), -1, -125000, 2},
        // Only zero and non-finite requests stop the motor.
        SpeedCase{"infinite_rate", false, 0, Steps(kInf), 0, 0, 2},
        SpeedCase{"infinite_revs_backward", false, 0, Revs(-kInf), 0, 0, 2},
        SpeedCase{"nan_rate", false, 0, Steps(kNaN), 0, 0, 2},
        SpeedCase{"nan_revs", true, 0, Revs(kNaN), 0, 0, 3},
        SpeedCase{"zero_rate_via_steps", false, 0, Steps(0), 0, 0, 2},
        // Wheel diameter 0: speed / 0 is infinite or undefined.
        SpeedCase{"no_wheel_forward", false, 0, Linear(0.1), 0, 0, 2},
        SpeedCase{"no_wheel_backward", true, 0, Linear(-0.1), 0, 0, 3},
        SpeedCase{"no_wheel_zero", false, 0, Linear(0), 0, 0, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// Each call rescales the stored period, even when the mode does not change, so repeated calls are
// not harmless.
TEST_F(MotorFixture, HalfStepRescalesOnEveryCall)
{
    motor.SetRevolutionsPerSecond(1.0);
    notifications = 0;
    divisorSeen.clear();
    motor.SetHalfStep(true);
    EXPECT_EQ(motor.StepPeriod, 312);
    EXPECT_EQ(motor.StepDivisor, 2);
    EXPECT_TRUE(motor.HalfStep);
    // 125000 / 312 / 2: the divisor makes up for the halved period, and the small excess over 200
    // is the half lost in 625 / 2.
    EXPECT_NEAR(motor.StepsPerSecond(), 200.32051282051282, 1e-9);
    EXPECT_EQ(notifications, 2);
    EXPECT_EQ(divisorSeen, (std::vector<std::int32_t>{2, 2})) << "the period notification sees the new divisor";
    EXPECT_EQ(channel.Take(), (Bytes{0x03, 0x01})) << "mode frame at once";
    EXPECT_EQ(NextRefresh(), (Bytes{0x01, 0x38, 0x01})) << "new period with the next refresh";

    // Doubling 312 gives 624, so switching on and off does not restore an odd period.
    motor.SetHalfStep(false);
    EXPECT_EQ(motor.StepPeriod, 624);
    EXPECT_EQ(motor.StepDivisor, 1);

    motor.SetStepPeriod(625);
    motor.SetHalfStep(true);
    motor.SetHalfStep(true);
    EXPECT_EQ(motor.StepPeriod, 156) << "625 -> 312 -> 156";

    motor.SetHalfStep(false);
    motor.SetStepPeriod(-625);
    motor.SetHalfStep(true);
    // -625 / 2 is -312.5; an arithmetic shift would give -313 here.
    EXPECT_EQ(motor.StepPeriod, -312) << "truncates toward zero";
}

TEST_F(MotorFixture, HalfStepOnTruncatesThePeriodTowardZero)
{
    // The fastest period stays the fastest: halved to 0 it would stop a motor
    // that was asked to run.
    for (auto [start, expected] : {std::pair<int, int>{625, 312}, {315, 157}, {-315, -157}, {-625, -312}, {3, 1},
                                   {1, 1}, {-1, -1}, {0, 0}}) {
        // Mode off comes first because that call rescales the period too; the start value then
        // overwrites the result.
        motor.SetHalfStep(false);
        motor.SetStepPeriod(static_cast<std::int16_t>(start));
        motor.SetHalfStep(true);
        EXPECT_EQ(motor.StepPeriod, expected) << start;
    }
}

// 20000 doubles to 40000 and is limited to 32767. The negative limit is -32767, although -16384
// may reach -32768 because it fits exactly.
TEST_F(MotorFixture, HalfStepOffBeyond16BitsIsLimited)
{
    for (auto [start, expected] : {std::pair<int, int>{20000, 32767}, {-20000, -32767}, {16383, 32766},
                                   {-16384, -32768}}) {
        motor.SetHalfStep(true);
        motor.SetStepPeriod(static_cast<std::int16_t>(start));
        motor.SetHalfStep(false);
        EXPECT_EQ(motor.StepPeriod, expected) << start;
    }
}

TEST_F(MotorFixture, ModeSwitchesSendOnceAndNotifyOnce)
{
    // Freewheel goes out reversed: on is sent as 0, off as 1.
    motor.SetFreewheel(true);
    EXPECT_EQ(channel.Take(), (Bytes{0x02, 0x00}));
    EXPECT_TRUE(motor.Freewheel);
    motor.SetOutputLinesControl(true);
    EXPECT_EQ(channel.Take(), (Bytes{0x05, 0x01}));
    EXPECT_TRUE(motor.OutputLinesControl);
    motor.SetRunning(false);
    EXPECT_EQ(channel.Take(), (Bytes{0x0A, 0x00}));
    EXPECT_EQ(notifications, 3);
    // After the switch to index 1 the command bytes are 5 higher: freewheel changes from 02 to 07,
    // the period from 01 to 06. The switch itself sends nothing.
    motor.SetMotorIndex(1);
    motor.SetFreewheel(false);
    EXPECT_EQ(channel.Take(), (Bytes{0x07, 0x01}));
    EXPECT_EQ(notifications, 4) << "SetMotorIndex does not notify";
    EXPECT_EQ(NextRefresh(), (Bytes{0x06, 0x00, 0x00})) << "modes are not repeated, only the period";
}

TEST_F(MotorFixture, SetStepPeriodNotifiesOnceAndInvertedReadoutsKeepTheRequestedSign)
{
    motor.SetStepPeriod(-625);
    EXPECT_EQ(notifications, 1);
    EXPECT_NEAR(motor.StepsPerSecond(), -200, 1e-9);
    // Changes only how the stored -625 is read; the period itself is not touched.
    motor.Inverted = true;
    EXPECT_NEAR(motor.StepsPerSecond(), 200, 1e-9) << "an inverted motor negates the readout back";
}

namespace {

// What a notification handler can see of the motor.
struct Seen {
    std::int16_t period, protocolPeriod;
    std::int32_t divisor;
    bool halfStep, freewheel, outputLines;
    Bytes sent;
    // Compares every member, the sent bytes included, so a frame sent after the last notification
    // makes the snapshots differ.
    bool operator==(const Seen&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Seen& s)
{
    os << "period " << s.period << "/" << s.protocolPeriod << " divisor " << s.divisor << " H" << s.halfStep << " F"
       << s.freewheel << " O" << s.outputLines << " sent";
    // Without the cast a byte would print as a character.
    for (auto b : s.sent)
        os << " " << int(b);
    return os;
}

struct OrderCase {
    const char* name;
    bool inverted;
    std::function<void(TStepperMotor&)> act;
};

void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.name; }

class NotifyLast : public MotorFixture, public ::testing::WithParamInterface<OrderCase> {
protected:
    // Copies the recorded bytes without taking them, so looking does not disturb later snapshots.
    Seen Look() const
    {
        return {motor.StepPeriod,     motor.Protocol->StepPeriod, motor.StepDivisor,   motor.HalfStep,
                motor.Freewheel,      motor.OutputLinesControl,   channel.bytes};
    }
};

} // namespace

// Store first, notify last: the last notification of every request already
// sees everything the request stores and sends.
TEST_P(NotifyLast, TheLastNotificationSeesTheFinalStateAndTheFrameSent)
{
    const OrderCase& c = GetParam();
    motor.Inverted = c.inverted;
    // A nonzero start makes halving, doubling and stopping visible; its traces on the channel are
    // then dropped.
    motor.SetStepPeriod(625);
    channel.Take();
    std::vector<Seen> seen;
    // Replaces the fixture's counting handler, so the notification counter stands still from here
    // on.
    motor.OnChange = [&](platform::TObject*) { seen.push_back(Look()); };
    c.act(motor);
    // Must be fatal, since back() on an empty vector is undefined.
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), Look());
    // Earlier notifications may come before the final period, but even they must never see the
    // motor and its protocol disagree, or an old mode or divisor.
    for (const Seen& s : seen) {
        EXPECT_EQ(s.period, s.protocolPeriod) << "the period is stored in the motor and its protocol alike";
        EXPECT_EQ(s.halfStep, motor.HalfStep) << "the mode is stored before anything is notified";
        EXPECT_EQ(s.divisor, motor.StepDivisor);
    }
}

// half_step_off requests the mode already in force and must still notify.
INSTANTIATE_TEST_SUITE_P(
    Requests, NotifyLast,
    ::testing::Values(OrderCase{"step_period", false, [](auto& m) { m.SetStepPeriod(-100); }},
                      OrderCase{"revs_inverted", true, [](auto& m) { m.SetRevolutionsPerSecond(0.5); }},
                      OrderCase{"stop_by_hand", false, [](auto& m) { m.SetRevolutionsPerSecond(0); }},
                      OrderCase{"freewheel", false, [](auto& m) { m.SetFreewheel(true); }},
                      OrderCase{"half_step_on", false, [](auto& m) { m.SetHalfStep(true); }},
                      OrderCase{"half_step_off", false, [](auto& m) { m.SetHalfStep(false); }},
                      OrderCase{"output_lines", false, [](auto& m) { m.SetOutputLinesControl(true); }},
                      OrderCase{"running", false, [](auto& m) { m.SetRunning(false); }}),
    [](const auto& info) { return std::string(info.param.name); });
