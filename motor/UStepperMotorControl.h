#pragma once

// The motor-control unit: the board's protocol, the stepper motor and the
// differential drive, each in its own header.
#include "motor/MotorControlProtocol.h"
#include "motor/StepperMotor.h"
#if __has_include("motor/DifferentialDrive.h")
#include "motor/DifferentialDrive.h"
#endif
