#pragma once

#include "platform/dialogs/MessageBoxes.h"

#include <QObject>

#include <concepts>
#include <functional>
#include <type_traits>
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

// Binds a control's event, a Qt signal or an event member such as a
// slider's OnChange, to a window's handler, which runs with the control as
// its sender and under RunGuarded: the one way the windows bind their
// controls.
template <typename Window, typename Control, typename Event>
void Bind(MessageBoxes& Boxes, Window* Receiver, Control* Sender, Event OnEvent, void (Window::*Handler)(QObject*))
{
    auto run = Guarded(Boxes, [Receiver, Sender, Handler](auto&&...) { (Receiver->*Handler)(Sender); });
    if constexpr (std::is_member_object_pointer_v<Event>)
        Sender->*OnEvent = std::move(run);
    else
        QObject::connect(Sender, OnEvent, Receiver, std::move(run));
}

} // namespace platform
