#pragma once

#include "motor/Odometry.h"
#include "motor/StepperMotor.h"
#include "platform/Object.h"
#include "platform/serial/SerialDevice.h"
#include "platform/ui/Timer.h"
#include "platform/ui/UiLoop.h"
#include "serial/CommPort.h"

#include <memory>

namespace motor {

// The chassis: two wheels on two stepper motors, the second mounted mirrored.
// Turns forward and angular speed into wheel speeds and back, and advances
// the position by dead reckoning from the commanded speeds every 100 ms.
class TDifferentialDrive : public platform::TObject {
public:
    // MakeDevice chooses the serial device layer; empty means the system's.
    explicit TDifferentialDrive(platform::UiLoop& Loop, platform::SerialDeviceFactory MakeDevice = {});
    ~TDifferentialDrive() override;

    static constexpr int OdometryInterval = motor::OdometryInterval;  // ms

    void SetForwardSpeed(double Speed);
    void SetAngularSpeed(double Speed);
    void SetWheelDiameter(double Diameter);
    void SetHalted(bool Halted);
    // Both motors' period-0 frames go out at once, ahead of the refresh, and
    // the port lets them reach the line (a bounded wait): the board stands
    // whatever it heard before. The motors' periods stay as they are.
    // Returns whether both frames were handed to the line.
    bool SendStop();
    // Lets go of the robot: both motors' refresh ends, so nothing that
    // happens later (a box that lets the loop run, a lock waited for) puts
    // a period on the line again, and the stop goes out (SendStop). What
    // the closing does first; the chassis commands nothing afterwards.
    bool StopCommanding();
    void Reset();
    void ApplySpeeds();
    void UpdateFromWheels();
    void UpdatePosition();

    double WheelDiameter = 0;
    platform::TNotifyEvent OnPositionChange;
    platform::TNotifyEvent OnSpeedChange;
    double ForwardSpeed = 0;
    double Heading = 0;
    double PositionY = 0;
    double PositionX = 0;
    double AngularSpeed = 0;
    std::unique_ptr<platform::TTimer> OdometryTimer;
    double WheelDistance = 0;
    std::unique_ptr<TStepperMotor> Motor1;
    std::unique_ptr<TStepperMotor> Motor2;
    std::unique_ptr<serial::TCommPort> Port;

private:
    // Marks the chassis as commanding its wheels for as long as it lives.
    class TCommandingWheels {
    public:
        explicit TCommandingWheels(bool& Flag) : flag_(Flag) { flag_ = true; }
        ~TCommandingWheels() { flag_ = false; }
        TCommandingWheels(const TCommandingWheels&) = delete;
        TCommandingWheels& operator=(const TCommandingWheels&) = delete;

    private:
        bool& flag_;
    };

    // What both motors' OnChange runs: UpdateFromWheels, unless the change
    // is the chassis's own command (ApplySpeeds).
    platform::TNotifyEvent WheelChanged();
    // The stop frames of both motors, twice, ready for a program that dies
    // without running its closing (platform::EmergencyStop), and as the
    // port's last words at a closing on a line whose backlog it cannot see.
    void PrepareEmergencyStop();

    bool commandingWheels_ = false;
};

} // namespace motor
