/*
 * Defines the destructor out of line; the remembered owner is not freed.
 */
#include "platform/Component.h"

namespace platform {

TComponent::~TComponent() = default;

} // namespace platform
