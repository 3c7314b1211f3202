#include "platform/LineSink.h"

namespace platform {

LineSink::~LineSink() = default;

} // namespace platform
