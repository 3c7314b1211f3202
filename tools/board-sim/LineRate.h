#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace boardsim {

// The rates a console can announce, in bit/s.
std::span<const int> KnownLineRates();

// The line-rate frame carries only the low 16 bits of the rate; this finds the
// known rate they belong to, or nothing for a value no known rate produces.
std::optional<int> LineRateFromLowBits(std::uint16_t lowBits);

} // namespace boardsim
