/*
 * Turns clock durations into fractional milliseconds and picks percentiles from a sorted copy of
 * the samples.
 */
#include "tests/support/Measures.h"

#include <algorithm>
#include <cstddef>

double Milliseconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

double Percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    // Adding 0.5 rounds to the nearest index: ten values at p 50 give 4.5 + 0.5 = 5, the sixth
    // smallest.
    const auto i = static_cast<std::size_t>(p / 100.0 * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(i, values.size() - 1)];
}
