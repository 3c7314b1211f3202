#include "motor/MotorControlProtocol.h"

#include <iterator>

namespace motor {

TMotorControlProtocol::TMotorControlProtocol(platform::UiLoop& Loop) : loop_(Loop)
{
    RefreshTimer = std::make_unique<platform::TTimer>(loop_, RefreshInterval,
                                                      [this](platform::TObject*) { SendStepPeriod(); });
    RefreshTimer->SetEnabled(true);
}

TMotorControlProtocol::~TMotorControlProtocol()
{
    RefreshTimer->SetEnabled(false);
}

void TMotorControlProtocol::SetStepPeriod(std::int16_t Period)
{
    StepPeriod = Period;
}

void TMotorControlProtocol::Put(std::initializer_list<std::uint8_t> Frame)
{
    // Nothing to write into before the owner attaches a port: the frame is
    // dropped, exactly as when the port is closed.
    if (Port)
        Port->PutFrame(std::data(Frame), static_cast<int>(Frame.size()));
}

bool TMotorControlProtocol::MotorCommand(int column, std::uint8_t& code) const
{
    // The board has two motors. A frame for any other index would either read
    // past the table or command the wrong motor, so it is not sent at all.
    if (MotorIndex >= 2)
        return false;
    code = MotorCommandCodes[MotorIndex][column];
    return true;
}

void TMotorControlProtocol::SendMotorFrame(int column, std::uint8_t value)
{
    std::uint8_t code;
    if (!MotorCommand(column, code))
        return;
    Put({code, value});
}

bool TMotorControlProtocol::StepPeriodFrame(std::int16_t Period, std::array<std::uint8_t, 3>& Frame) const
{
    std::uint8_t code;
    if (!MotorCommand(0, code))
        return false;
    const auto bits = static_cast<std::uint16_t>(Period);
    Frame = {code, static_cast<std::uint8_t>(bits & 0xFF), static_cast<std::uint8_t>((bits >> 8) & 0xFF)};
    return true;
}

void TMotorControlProtocol::SendStepPeriod()
{
    // The next tick carries the same value again: a refresh that finds the
    // line's backlog full is dropped rather than queued behind it.
    std::array<std::uint8_t, 3> frame;
    if (Port && StepPeriodFrame(StepPeriod, frame))
        Port->PutRefreshFrame(frame.data(), static_cast<int>(frame.size()));
}

void TMotorControlProtocol::SendStop()
{
    std::array<std::uint8_t, 3> frame;
    if (Port && StepPeriodFrame(0, frame))
        Port->PutFrame(frame.data(), static_cast<int>(frame.size()));
}

void TMotorControlProtocol::SendFreewheel(bool On)
{
    // The board's freewheel switch is inverted: 0 switches freewheel on.
    SendMotorFrame(1, On ? 0x00 : 0x01);
}

void TMotorControlProtocol::SendHalfStep(bool On)
{
    SendMotorFrame(2, On ? 0x01 : 0x00);
}

void TMotorControlProtocol::SendOutputLinesControl(bool On)
{
    SendMotorFrame(3, On ? 0x01 : 0x00);
}

void TMotorControlProtocol::SendRunning(bool Run)
{
    Put({RunStopCommand, static_cast<std::uint8_t>(Run ? 0x01 : 0x00)});
}

void TMotorControlProtocol::ChangeBaudRate(std::int32_t Rate)
{
    if (!Port)
        return;
    // Only the low 16 bits of the rate fit the frame.
    const auto bits = static_cast<std::uint32_t>(Rate);
    Put({LineRateCommand, static_cast<std::uint8_t>(bits & 0xFF), static_cast<std::uint8_t>((bits >> 8) & 0xFF)});
    // The frame must leave at the old rate before the port switches: on a
    // slow line it may wait behind a backlog, which goes first.
    Port->Flush();
    loop_.Sleep(BaudChangeWait);
    Port->SetOpen(false);
    Port->SetBaud(Rate);
    Port->SetOpen(true);
}

} // namespace motor
