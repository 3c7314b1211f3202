/*
 * Counts open pairs; End tests depth_ first, so it never goes negative.
 */
#include "platform/settings/UpdateBatch.h"

namespace platform {

void UpdateBatch::Begin()
{
    ++depth_;
}

bool UpdateBatch::End()
{
    return depth_ > 0 && --depth_ == 0;
}

} // namespace platform
