#include "motor/DifferentialDrive.h"

#include "motor/Odometry.h"
#include "platform/EmergencyStop.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace motor {

TDifferentialDrive::TDifferentialDrive(platform::UiLoop& Loop, platform::SerialDeviceFactory MakeDevice)
{
    Port = std::make_unique<serial::TCommPort>(nullptr, Loop, std::move(MakeDevice));
    Port->SetComNumber(1);
    Port->SetBaud(9600);
    Port->SetFlowControl(serial::fcNone);
    // A missing COM1 leaves the port closed; the chassis works without it.
    Port->SetOpen(true);

    Motor1 = std::make_unique<TStepperMotor>(Loop);
    Motor1->AttachPort(Port.get());
    Motor1->SetMotorIndex(0);
    Motor1->OnChange = WheelChanged();

    Motor2 = std::make_unique<TStepperMotor>(Loop);
    Motor2->AttachPort(Port.get());
    Motor2->SetMotorIndex(1);
    Motor2->OnChange = WheelChanged();
    Motor2->Inverted = true;
    PrepareEmergencyStop();

    PositionX = 0;
    PositionY = 0;
    Heading = 0;
    ForwardSpeed = 0;
    AngularSpeed = 0;

    OdometryTimer = std::make_unique<platform::TTimer>(Loop, OdometryInterval,
                                                       [this](platform::TObject*) { UpdatePosition(); });
    OdometryTimer->SetEnabled(true);
}

TDifferentialDrive::~TDifferentialDrive()
{
    // Odometry first, then the motors (their refresh stops), the port last:
    // nothing may write into a port that is already gone.
    OdometryTimer.reset();
    // The board keeps driving at the last periods it heard: whatever ends
    // the chassis, the robot is told to stand before the port closes.
    // Flush's wait is bounded, so a stalled or lost line cannot hold this up.
    StopCommanding();
    Motor1.reset();
    Motor2.reset();
    Port.reset();
}

platform::TNotifyEvent TDifferentialDrive::WheelChanged()
{
    return [this](platform::TObject*) {
        // The wheels' notices while the chassis commands them are that
        // command coming back, half applied after the first wheel: the
        // chassis speeds are the command itself, not what they would read.
        if (!commandingWheels_)
            UpdateFromWheels();
    };
}

void TDifferentialDrive::SetForwardSpeed(double Speed)
{
    ForwardSpeed = Speed;
    ApplySpeeds();
}

void TDifferentialDrive::SetAngularSpeed(double Speed)
{
    AngularSpeed = Speed;
    ApplySpeeds();
}

void TDifferentialDrive::SetWheelDiameter(double Diameter)
{
    WheelDiameter = Diameter;
    Motor1->WheelDiameter = Diameter;
    Motor2->WheelDiameter = Diameter;
}

void TDifferentialDrive::SetHalted(bool Halted)
{
    Motor1->SetRunning(!Halted);
}

bool TDifferentialDrive::SendStop()
{
    Motor1->Protocol->SendStop();
    Motor2->Protocol->SendStop();
    return Port->Flush();
}

bool TDifferentialDrive::StopCommanding()
{
    Motor1->Protocol->RefreshTimer->SetEnabled(false);
    Motor2->Protocol->RefreshTimer->SetEnabled(false);
    return SendStop();
}

void TDifferentialDrive::PrepareEmergencyStop()
{
    // Both stops, twice: a crash may cut a frame the line had begun, and so
    // does a closing that discards what a pseudo-terminal's far end has not
    // read; the board then takes the cut frame's missing bytes from the
    // first copy (motor 1 could hear a driving period from them), and the
    // second copy comes whole after it, whatever was cut.
    std::array<std::uint8_t, 12> frames{};
    std::array<std::uint8_t, 3> frame{};
    for (std::size_t copy = 0; copy < 2; ++copy) {
        if (!Motor1->Protocol->StepPeriodFrame(0, frame))
            return;
        std::copy(frame.begin(), frame.end(), frames.begin() + copy * 6);
        if (!Motor2->Protocol->StepPeriodFrame(0, frame))
            return;
        std::copy(frame.begin(), frame.end(), frames.begin() + copy * 6 + 3);
    }
    static_assert(frames.size() <= platform::EmergencyStop::MaxFrameBytes);
    platform::EmergencyStop::PrepareFrames(frames.data(), frames.size());
    Port->SetLastWords({frames.begin(), frames.end()});
}

void TDifferentialDrive::Reset()
{
    PositionX = 0;
    PositionY = 0;
    Heading = 0;
    SetAngularSpeed(0);
    SetForwardSpeed(0);
}

void TDifferentialDrive::ApplySpeeds()
{
    {
        // Reset on every way out, so that a failing wheel cannot leave the
        // chassis deaf to the motors' own changes.
        const TCommandingWheels commanding(commandingWheels_);
        // A wheel diameter of 0 turns both requests into standstill in the motors.
        Motor1->SetLinearSpeed(ForwardSpeed - AngularSpeed * WheelDistance / 2);
        Motor2->SetLinearSpeed(ForwardSpeed + AngularSpeed * WheelDistance / 2);
    }
    platform::Raise(OnSpeedChange, this);
}

void TDifferentialDrive::UpdateFromWheels()
{
    const double v1 = Motor1->LinearSpeed();
    const double v2 = Motor2->LinearSpeed();
    // With no wheel distance (not yet entered) the turn rate is undefined:
    // the chassis is taken not to turn rather than to spin infinitely fast.
    const double angular = (v2 - v1) / WheelDistance;
    AngularSpeed = std::isfinite(angular) ? angular : 0.0;
    ForwardSpeed = (v1 + v2) / 2;
    platform::Raise(OnSpeedChange, this);
}

void TDifferentialDrive::UpdatePosition()
{
    const double t = OdometryTimer->Interval() * 0.001;
    OdometryStep(PositionX, PositionY, Heading, ForwardSpeed, AngularSpeed, t);
    platform::Raise(OnPositionChange, this);
}

} // namespace motor
