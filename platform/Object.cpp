/*
 * Each LifeToken owns a fresh allocation, so its destruction expires the watches taken from it.
 */
#include "platform/Object.h"

namespace platform {

LifeToken::LifeToken() : token_(std::make_shared<const char>('\0')) {}

LifeToken::~LifeToken() = default;

TObject::~TObject() = default;

} // namespace platform
