#include "motor/StepperMotor.h"

#include "platform/Rounding.h"

#include <cmath>
#include <numbers>

namespace motor {

TStepperMotor::TStepperMotor(platform::UiLoop& Loop)
    : Protocol(std::make_unique<TMotorControlProtocol>(Loop))
{
}

TStepperMotor::~TStepperMotor() = default;

std::int16_t TStepperMotor::LimitPeriod(double Period)
{
    if (!std::isfinite(Period))
        return 0;
    const double rounded = platform::RoundHalfToEven(Period);
    if (rounded > 32767)
        return 32767;
    if (rounded < -32768)
        return -32767;
    return static_cast<std::int16_t>(rounded);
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
    SetStepPeriod(LimitPeriod(1.0 / PeriodUnit / Rate / StepDivisor));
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
        SetStepsPerSecond(Speed * StepsPerRevolution);
}

void TStepperMotor::SetLinearSpeed(double Speed)
{
    // A wheel diameter of 0 makes this ±infinity or undefined, which
    // LimitPeriod turns into standstill.
    SetRevolutionsPerSecond(Speed / (WheelDiameter * std::numbers::pi));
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
        SetStepPeriod(static_cast<std::int16_t>(StepPeriod / 2));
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
