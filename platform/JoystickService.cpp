/*
 * Gives the destructor its one definition, out of line and defaulted.
 */
#include "platform/JoystickService.h"

namespace platform {

JoystickService::~JoystickService() = default;

} // namespace platform
