#pragma once

// The motor-control unit: the board's protocol, the stepper motor and the
// differential drive, each in its own header.
#include "motor/DifferentialDrive.h"
#include "motor/MotorControlProtocol.h"
#include "motor/StepperMotor.h"
