#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace platform {

// Tells code that called out into a handler whether the object it was working
// for survived the call: a handler may free its sender (a window closing on a
// button, an owner freeing a port from one of its events), and after that
// nothing of the sender may be touched. The token expires with its holder;
// a watch taken before the call answers afterwards.
class LifeWatch {
public:
    bool Alive() const { return !token_.expired(); }

private:
    friend class LifeToken;
    explicit LifeWatch(std::weak_ptr<const char> Token) : token_(std::move(Token)) {}
    std::weak_ptr<const char> token_;
};

class LifeToken {
public:
    LifeToken();
    LifeToken(const LifeToken&) = delete;
    LifeToken& operator=(const LifeToken&) = delete;
    ~LifeToken();

    LifeWatch Watch() const { return LifeWatch(token_); }

private:
    std::shared_ptr<const char> token_;
};

// Common base of everything that raises notifications. The virtual destructor
// lets a handler find out what kind of object sent it (dynamic_cast).
class TObject {
public:
    TObject() = default;
    TObject(const TObject&) = delete;
    TObject& operator=(const TObject&) = delete;
    virtual ~TObject();

    // Expires once the object is destroyed, after its own members are gone.
    LifeWatch Life() const { return life_.Watch(); }

private:
    LifeToken life_;
};

// A notification bound to its receiver, called with the sender first.
using TNotifyEvent = std::function<void(TObject* Sender)>;

// Raises Event with Sender first, skipping it when unassigned, and tells
// whether Sender still exists afterwards. The handler runs from a copy: it
// may reassign its own event or free the sender, and with it the event.
// A sender that is no TObject (a control: its parent window owns it) has no
// life token, and is taken to have survived.
template <typename Event, typename Sender, typename... Args>
bool Raise(const Event& Handler, Sender* From, Args&&... args)
{
    std::optional<LifeWatch> life;
    if constexpr (std::is_base_of_v<TObject, Sender>)
        life = From->Life();
    if (Handler) {
        const Event handler = Handler;
        handler(From, std::forward<Args>(args)...);
    }
    return !life || life->Alive();
}

} // namespace platform
