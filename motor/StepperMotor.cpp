#include "motor/StepperMotor.h"

#include "platform/Rounding.h"

#include <cmath>
#include <limits>
#include <numbers>

namespace motor {

TStepperMotor::TStepperMotor(platform::UiLoop& Loop)
    : Protocol(std::make_unique<TMotorControlProtocol>(Loop))
{
}

TStepperMotor::~TStepperMotor() = default;

namespace {

// A finite request whose conversion overflows is still a finite request: it
// keeps its direction as the largest finite value, which makes the fastest
// period, instead of turning into an infinite speed, which would stop.
double KeepFinite(double Request, double Converted)
{
    if (std::isfinite(Request) && std::isinf(Converted))
        return std::copysign(std::numeric_limits<double>::max(), Converted);
    return Converted;
}

} // namespace

std::int16_t TStepperMotor::LimitPeriod(double Period)
{
    if (std::isnan(Period) || Period == 0)
        return 0;
    const double rounded = platform::RoundHalfToEven(Period);
    if (rounded > 32767)
        return 32767;
    if (rounded < -32768)
        return -32767;
    if (rounded == 0)
        return Period > 0 ? 1 : -1;
    return static_cast<std::int16_t>(rounded);
}

double TStepperMotor::FastestRevolutionsPerSecond() const
{
    constexpr double ShortestPeriod = 1;
    constexpr double HalfStepDivisor = 2;
    return 1.0 / PeriodUnit / ShortestPeriod / HalfStepDivisor / StepsPerRevolution;
}

void TStepperMotor::Notify()
{
    platform::Raise(OnChange, this);
}

void TStepperMotor::AttachPort(serial::TByteChannel* Port)
{
    Protocol->Port = Port;
}

void TStepperMotor::SetMotorIndex(std::uint8_t Index)
{
    Protocol->MotorIndex = Index;
}

double TStepperMotor::StepsPerSecond() const
{
    if (StepPeriod == 0)
        return 0;
    const double rate = 1.0 / PeriodUnit / StepPeriod / StepDivisor;
    return Inverted ? -rate : rate;
}

double TStepperMotor::RevolutionsPerSecond() const
{
    if (StepPeriod == 0)
        return 0;
    return StepsPerSecond() / StepsPerRevolution;
}

double TStepperMotor::LinearSpeed() const
{
    return RevolutionsPerSecond() * std::numbers::pi * WheelDiameter;
}

void TStepperMotor::SetStepPeriod(std::int16_t Period)
{
    Protocol->SetStepPeriod(Period);
    StepPeriod = Period;
    Notify();
}

void TStepperMotor::SetStepsPerSecond(double Rate)
{
    // Only a zero or non-finite rate (an infinite or undefined speed) stops
    // the motor; any other rate keeps its direction, however slow or fast.
    const bool standstill = Rate == 0 || !std::isfinite(Rate);
    SetStepPeriod(standstill ? 0 : LimitPeriod(1.0 / PeriodUnit / Rate / StepDivisor));
    if (Inverted) {
        // −(−32768) does not fit 16 bits either: limited like any other.
        SetStepPeriod(LimitPeriod(-static_cast<double>(StepPeriod)));
    }
    Notify();
}

void TStepperMotor::SetRevolutionsPerSecond(double Speed)
{
    if (Speed == 0)
        SetStepPeriod(0);
    else
        SetStepsPerSecond(KeepFinite(Speed, Speed * StepsPerRevolution));
}

void TStepperMotor::SetLinearSpeed(double Speed)
{
    const double revolutions = Speed / (WheelDiameter * std::numbers::pi);
    // A wheel diameter of 0 makes this ±infinity or undefined: with no wheel
    // there is no speed to run at, and the motor stands still.
    SetRevolutionsPerSecond(WheelDiameter == 0 ? revolutions : KeepFinite(Speed, revolutions));
}

void TStepperMotor::SetFreewheel(bool On)
{
    Freewheel = On;
    Protocol->SendFreewheel(On);
    Notify();
}

void TStepperMotor::SetHalfStep(bool On)
{
    HalfStep = On;
    if (On) {
        StepDivisor = 2;
        // Truncated toward zero, except that the fastest period stays the
        // fastest: halving ±1 to 0 would stop a motor asked to run.
        const bool fastest = StepPeriod == 1 || StepPeriod == -1;
        SetStepPeriod(fastest ? StepPeriod : static_cast<std::int16_t>(StepPeriod / 2));
    } else {
        StepDivisor = 1;
        // Doubling can leave 16 bits: limited like any other too-slow speed.
        SetStepPeriod(LimitPeriod(2.0 * StepPeriod));
    }
    Protocol->SendHalfStep(On);
    Notify();
}

void TStepperMotor::SetOutputLinesControl(bool On)
{
    OutputLinesControl = On;
    Protocol->SendOutputLinesControl(On);
    Notify();
}

void TStepperMotor::SetRunning(bool Run)
{
    Protocol->SendRunning(Run);
    Notify();
}

} // namespace motor
