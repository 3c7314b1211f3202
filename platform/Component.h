#pragma once

#include "platform/Object.h"

namespace platform {

// Base of the reusable non-visual components (serial port, joystick). The
// owner is only remembered: whoever creates a component holds it in a
// std::unique_ptr and so decides when it is freed.
class TComponent : public TObject {
public:
    explicit TComponent(TComponent* Owner) : owner_(Owner) {}
    ~TComponent() override;

    TComponent* Owner() const { return owner_; }

private:
    TComponent* owner_;
};

} // namespace platform
