/*
 * Gives the abstract service interface's virtual destructor its out-of-line definition.
 */
#include "platform/joystick/JoystickService.h"

namespace platform {

JoystickService::~JoystickService() = default;

} // namespace platform
