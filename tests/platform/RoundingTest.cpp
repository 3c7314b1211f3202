/*
 * Checks RoundHalfToEven against a table of ties, near-ties and large values, then against
 * infinities and NaN.
 */
#include "platform/Rounding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using platform::RoundHalfToEven;

TEST(RoundingTest, NearestIntegerWithHalvesToEven)
{
    // A tie goes to the even neighbour, so 1.5 and 2.5 both give 2; for -0.5 a result of -0.0 also
    // passes, as it equals 0.
    const struct {
        double in, out;
    } cases[] = {{0.5, 0},    {1.5, 2},     {2.5, 2},     {-0.5, 0},      {-1.5, -2},       {-2.5, -2},
                 {2.4999, 2}, {2.5001, 3},  {-2.5001, -3}, {208.33, 208}, {981.75, 982},    {0, 0},
                 {32767.5, 32768}, {-32768.5, -32768}, {1e300, 1e300}};
    for (const auto& c : cases)
        EXPECT_EQ(RoundHalfToEven(c.in), c.out) << c.in;
}

TEST(RoundingTest, NonFiniteValuesComeBackUnchanged)
{
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(RoundHalfToEven(inf), inf);
    EXPECT_EQ(RoundHalfToEven(-inf), -inf);
    // NaN is unequal even to itself, so EXPECT_EQ would fail here.
    EXPECT_TRUE(std::isnan(RoundHalfToEven(std::numeric_limits<double>::quiet_NaN())));
}
