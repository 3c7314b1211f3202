#pragma once

#include <functional>

namespace platform {

// Common base of everything that raises notifications. The virtual destructor
// lets a handler find out what kind of object sent it (dynamic_cast).
class TObject {
public:
    TObject() = default;
    TObject(const TObject&) = delete;
    TObject& operator=(const TObject&) = delete;
    virtual ~TObject();
};

// A notification bound to its receiver, called with the sender first.
using TNotifyEvent = std::function<void(TObject* Sender)>;

// Calls an event if it is assigned; an unassigned event is skipped.
template <typename Event, typename... Args>
void Raise(const Event& event, Args&&... args)
{
    if (event)
        event(std::forward<Args>(args)...);
}

} // namespace platform
