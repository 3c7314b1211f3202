#pragma once

#include "motor/MotorControlProtocol.h"
#include "platform/Object.h"
#include "platform/ui/UiLoop.h"
#include "serial/ByteChannel.h"

#include <cstdint>
#include <memory>

namespace motor {

// One stepper motor of the chassis. Its speed is held as the signed 16-bit
// step period the board receives, and every readout is computed back from
// that period, so a readout shows what the board really runs.
class TStepperMotor : public platform::TObject {
public:
    explicit TStepperMotor(platform::UiLoop& Loop);
    ~TStepperMotor() override;

    void AttachPort(serial::TByteChannel* Port);
    void SetMotorIndex(std::uint8_t Index);

    double StepsPerSecond() const;
    double RevolutionsPerSecond() const;
    double LinearSpeed() const;

    void SetStepPeriod(std::int16_t Period);
    void SetStepsPerSecond(double Rate);
    void SetRevolutionsPerSecond(double Speed);
    void SetLinearSpeed(double Speed);
    void SetFreewheel(bool On);
    void SetHalfStep(bool On);
    void SetOutputLinesControl(bool On);
    void SetRunning(bool Run);

    // Turns a computed period into one the wire can carry. Rounds halves to
    // even. A period too long for 16 bits (a very slow speed, an infinite
    // period included) becomes the slowest expressible one, ±32767, and a
    // period that rounds to 0 without being 0 (a speed too fast for the wire)
    // the fastest one, ±1, both in the requested direction: only a period of
    // exactly 0 or an undefined one means standstill.
    static std::int16_t LimitPeriod(double Period);
    // The fastest speed whose step period the wire carries as asked in
    // either step mode, in revolutions per second: the shortest period, one
    // PeriodUnit, in half step (LimitPeriod turns anything faster into that
    // same shortest period, a speed nobody asked for).
    double FastestRevolutionsPerSecond() const;

    std::unique_ptr<TMotorControlProtocol> Protocol;
    std::int32_t StepDivisor = 1;
    std::int16_t StepPeriod = 0;
    bool HalfStep = false;
    bool Freewheel = false;
    bool OutputLinesControl = false;
    platform::TNotifyEvent OnChange;
    double MinRevolutions = 0.1;
    double MaxRevolutions = 1.0;
    std::int32_t StepsPerRevolution = 200;
    double PeriodUnit = 8e-6;
    double WheelDiameter = 0;
    bool Inverted = false;

private:
    void Notify();
};

} // namespace motor
