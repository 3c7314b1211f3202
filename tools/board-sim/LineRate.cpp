/*
 * Holds the table of line rates a console can announce and maps the 16 bits a line-rate frame
 * carries back to a full rate, which works because a compile-time check keeps those bits distinct.
 */
#include "tools/board-sim/LineRate.h"

#include <array>

namespace boardsim {

namespace {

constexpr std::array<int, 17> kRates = {110,   300,   600,   1200,  2400,  4800,   9600,   14400,  19200,
                                        28800, 38400, 56000, 57600, 76800, 115200, 128000, 256000};

constexpr bool LowBitsAreDistinct()
{
    for (std::size_t i = 0; i < kRates.size(); ++i)
        for (std::size_t j = i + 1; j < kRates.size(); ++j)
            if ((kRates[i] & 0xFFFF) == (kRates[j] & 0xFFFF))
                return false;
    return true;
}

// Otherwise a truncated rate could not be mapped back unambiguously.
static_assert(LowBitsAreDistinct());

} // namespace

std::span<const int> KnownLineRates()
{
    return kRates;
}

std::optional<int> LineRateFromLowBits(std::uint16_t lowBits)
{
    // 115200 is announced as 49664 (115200 - 65536) and found again here; 9600 fits and matches
    // unchanged.
    for (int rate : kRates)
        if ((rate & 0xFFFF) == lowBits)
            return rate;
    return std::nullopt;
}

} // namespace boardsim
