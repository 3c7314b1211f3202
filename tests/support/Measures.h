#pragma once

#include <chrono>
#include <vector>

// Figures the benchmarks compute alike from what they measured.

// A duration in milliseconds, with its fraction.
double Milliseconds(std::chrono::steady_clock::duration d);

// The value below which p per cent of values lie (p from 0 to 100; the
// nearest rank); 0 for no values.
double Percentile(std::vector<double> values, double p);
