#pragma once

namespace motor {

// The chassis's dead-reckoning step, ms between two steps.
inline constexpr int OdometryInterval = 100;

// One dead-reckoning step of Step seconds at constant speeds (m/s, rad/s):
// the position moves along the heading held before the step, then the
// heading turns, kept within one turn by the truncating remainder (its sign
// kept). The console's chassis reckons with it, and so does the simulated
// board when it shows what the console believes, so the two agree.
void OdometryStep(double& X, double& Y, double& Heading, double ForwardSpeed, double AngularSpeed, double Step);

} // namespace motor
