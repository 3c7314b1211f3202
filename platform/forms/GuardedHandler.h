#pragma once

#include "platform/dialogs/MessageBoxes.h"

#include <concepts>
#include <functional>
#include <utility>

namespace platform {

// Runs an event handler as the programs run every one: an error that escapes
// it is shown in the application's error box, and the program goes on.
void RunGuarded(MessageBoxes& Boxes, const std::function<void()>& Handler);

// The handler as every window binds it, to a control's signal, a timer or a
// component's event: run by RunGuarded with whatever its event passes that
// it takes (a handler that takes fewer arguments than a signal has is
// offered the leading ones, as Qt offers them).
template <typename Handler>
auto Guarded(MessageBoxes& Boxes, Handler Run)
{
    return [&Boxes, Run = std::move(Run)]<typename... Args>(Args&&... Arguments)
        requires std::invocable<const Handler&, Args&&...>
    {
        RunGuarded(Boxes, [&] { std::invoke(Run, std::forward<Args>(Arguments)...); });
    };
}

} // namespace platform
