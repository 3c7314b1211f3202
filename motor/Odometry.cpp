#include "motor/Odometry.h"

#include <cmath>
#include <numbers>

namespace motor {

void OdometryStep(double& X, double& Y, double& Heading, double ForwardSpeed, double AngularSpeed, double Step)
{
    // A non-finite speed (one typed in, or left by a geometry of 0) must not
    // reach the position: one NaN there would stay for the rest of the run.
    // Such a step leaves the affected values where they are.
    const double x = X + std::cos(Heading) * ForwardSpeed * Step;
    const double y = Y + std::sin(Heading) * ForwardSpeed * Step;
    if (std::isfinite(x) && std::isfinite(y)) {
        X = x;
        Y = y;
    }
    const double heading = std::fmod(Heading + AngularSpeed * Step, 2 * std::numbers::pi);
    if (std::isfinite(heading))
        Heading = heading;
}

} // namespace motor
