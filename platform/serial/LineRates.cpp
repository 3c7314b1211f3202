/*
 * Keeps the port's rate table and checks single rates against it.
 */
#include "platform/serial/LineRates.h"

#include <algorithm>

namespace platform {

namespace {

constexpr int kPortRates[] = {110, 300, 600, 1200, 2400, 4800, 9600, 14400,
                              19200, 38400, 56000, 57600, 115200, 128000, 256000};

} // namespace

std::span<const int> PortLineRates()
{
    return kPortRates;
}

bool SharedLineRate(int Rate)
{
    // 57600 passes; 115200 is in the table but exceeds 65535, so it fails.
    return Rate <= LargestAnnouncedRate && std::ranges::find(kPortRates, Rate) != std::end(kPortRates);
}

} // namespace platform
