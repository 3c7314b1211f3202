/*
 * Rounds by the distance from the floor, which is never negative.
 */
#include "platform/Rounding.h"

#include <cmath>

namespace platform {

double RoundHalfToEven(double x)
{
    const double lower = std::floor(x);
    const double diff = x - lower;
    if (diff < 0.5)
        return lower;
    if (diff > 0.5)
        return lower + 1;
    // A tie: 2.5 stays at 2, 3.5 goes to 4. NaN and infinities also land here, as their diff is
    // NaN, and adding 1 leaves them unchanged.
    return std::fmod(lower, 2.0) == 0 ? lower : lower + 1;
}

} // namespace platform
