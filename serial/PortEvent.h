#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

namespace serial {

// One of the port's line events, assigned and raised like the std::function
// it holds. Every assignment also sets or clears the event's bit in an
// atomic mask that the port's worker threads read: they hand an event over
// to the user-interface thread only while it has a handler, and never look
// at the handler itself, which belongs to that thread.
template <typename Handler>
class TPortEvent {
public:
    TPortEvent(std::atomic<std::uint32_t>& Assigned, std::uint32_t Bit) : assigned_(&Assigned), bit_(Bit) {}
    // A copy (platform::Raise runs the handler from one; a caller may keep
    // one) is no longer the port's: what is assigned to it marks a mask
    // nobody reads, so that clearing it cannot silence the port's handler.
    TPortEvent(const TPortEvent& Other) : assigned_(&detached_), bit_(Other.bit_), handler_(Other.handler_) {}
    TPortEvent& operator=(const TPortEvent& Other) { return *this = Other.handler_; }

    TPortEvent& operator=(Handler Value)
    {
        handler_ = std::move(Value);
        if (handler_)
            assigned_->fetch_or(bit_);
        else
            assigned_->fetch_and(~bit_);
        return *this;
    }

    explicit operator bool() const { return static_cast<bool>(handler_); }

    template <typename... Args>
    void operator()(Args&&... Arguments) const
    {
        handler_(std::forward<Args>(Arguments)...);
    }

private:
    static inline std::atomic<std::uint32_t> detached_{0};
    std::atomic<std::uint32_t>* assigned_;
    std::uint32_t bit_;
    Handler handler_;
};

} // namespace serial
