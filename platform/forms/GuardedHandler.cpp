/*
 * Turns a std::exception escaping a handler into an error box; other thrown types pass through.
 */
#include "platform/forms/GuardedHandler.h"

#include <exception>

namespace platform {

void RunGuarded(MessageBoxes& Boxes, const std::function<void()>& Handler)
{
    try {
        Handler();
    } catch (const std::exception& e) {
        Boxes.ShowError(e.what());
    }
}

} // namespace platform
