/*
 * Defines the virtual destructor that lets an implementation be deleted through this interface.
 */
#include "platform/dialogs/MessageBoxes.h"

namespace platform {

MessageBoxes::~MessageBoxes() = default;

} // namespace platform
