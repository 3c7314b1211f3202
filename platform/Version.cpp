/*
 * Hands out the version fixed at compile time by KELMARIS_VERSION.
 */
#include "platform/Version.h"

namespace platform {

const char* ProgramVersion()
{
    return KELMARIS_VERSION;
}

} // namespace platform
