#pragma once

#include <span>

namespace platform {

// The rates in bit/s that the serial port can be set to, in the order of the
// port's rate enumeration.
std::span<const int> PortLineRates();

// The line-rate frame carries the rate's low 16 bits only: a faster rate
// would reach the board as another number.
constexpr int LargestAnnouncedRate = 0xFFFF;

// A rate that both ends of the line can follow: the port can be set to it
// and the board can be told it whole. A line-rate change to any other rate
// would leave the console and the board at different rates, where every
// later frame, stops included, arrives as garbage.
bool SharedLineRate(int Rate);

} // namespace platform
