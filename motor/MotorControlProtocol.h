#pragma once

#include "platform/Object.h"
#include "platform/ui/Timer.h"
#include "platform/ui/UiLoop.h"
#include "serial/ByteChannel.h"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>

namespace motor {

// The one place that knows the controller board's bytes. The board hears
// frames of a command byte and one or two value bytes; nothing comes back.
// A motor's step period is re-sent every 20 ms so the board always holds the
// latest value; modes, run/stop and the line rate are sent once, when asked.
class TMotorControlProtocol : public platform::TObject {
public:
    explicit TMotorControlProtocol(platform::UiLoop& Loop);
    ~TMotorControlProtocol() override;

    // Rows: motor index; columns: step period, freewheel, half step, output lines.
    static constexpr std::uint8_t MotorCommandCodes[2][4] = {
        {0x01, 0x02, 0x03, 0x05},
        {0x06, 0x07, 0x08, 0x09},
    };
    static constexpr std::uint8_t LineRateCommand = 0x04;
    static constexpr std::uint8_t RunStopCommand = 0x0A;
    static constexpr int RefreshInterval = 20;  // ms
    static constexpr int BaudChangeWait = 1000; // ms the board is given to follow a new rate

    // Stored only; the next refresh carries it.
    void SetStepPeriod(std::int16_t Period);
    // Refresh: writes the step-period frame on every tick, changed or not.
    void SendStepPeriod();
    // A step period of 0 sent once, ahead of the refresh and without
    // changing StepPeriod: the board stops this motor.
    void SendStop();
    void SendFreewheel(bool On);
    void SendHalfStep(bool On);
    void SendOutputLinesControl(bool On);
    // Board-wide: names no motor.
    void SendRunning(bool Run);
    // Tells the board the new rate at the old one, waits, reopens the port at it.
    void ChangeBaudRate(std::int32_t Rate);
    // This motor's step-period frame; false for a motor outside the table.
    bool StepPeriodFrame(std::int16_t Period, std::array<std::uint8_t, 3>& Frame) const;

    std::int16_t StepPeriod = 0;
    std::unique_ptr<platform::TTimer> RefreshTimer;
    serial::TByteChannel* Port = nullptr;  // not owned
    std::uint8_t MotorIndex = 0;

private:
    // Command byte of this protocol's motor, or nothing for an index outside
    // the table (see SendMotorFrame).
    bool MotorCommand(int column, std::uint8_t& code) const;
    void SendMotorFrame(int column, std::uint8_t value);
    void Put(std::initializer_list<std::uint8_t> Frame);

    platform::UiLoop& loop_;
};

} // namespace motor
