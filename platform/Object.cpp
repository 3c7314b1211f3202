#include "platform/Object.h"

namespace platform {

TObject::~TObject() = default;

} // namespace platform
