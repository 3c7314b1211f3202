/*
 * Defines the channel interface's virtual destructor, its only member that is not pure.
 */
#include "serial/ByteChannel.h"

namespace serial {

TByteChannel::~TByteChannel() = default;

} // namespace serial
