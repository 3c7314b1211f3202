#pragma once

namespace platform {

// The system's one rounding rule for turning computed values into integers
// (step periods, joystick positions and thresholds): to the nearest integer,
// halves to the even neighbour, whatever the floating-point rounding mode.
// NaN and infinities come back unchanged.
double RoundHalfToEven(double x);

} // namespace platform
