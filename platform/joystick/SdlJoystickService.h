#pragma once

#include "platform/joystick/JoystickControlPanel.h"
#include "platform/joystick/JoystickService.h"
#include "platform/ui/UiLoop.h"

#include <map>
#include <memory>

namespace platform {

// The joystick service on SDL: game port 1 and 2 are the first and second
// joystick SDL lists (a stick plugged in later is found by the next query or
// capture, and by a capture whose stick was pulled out). Axes are reported
// from 0 to 65535 (SDL's -32768..32767 shifted); a game pad is read through
// SDL's controller mapping, any other stick by its first axes and buttons
// (SdlStick). The position of a captured port is that of the stick its
// capture reports, even after SDL has renumbered its list. Only SDL's
// joystick and game-controller subsystems are used; a capture polls SDL with
// a user-interface timer and posts the reports to its window through the
// loop.
class SdlJoystickService : public JoystickService {
public:
    // Periods outside this range are brought into it, as the desktop's
    // joystick service does: no capture polls faster than every 10 ms, and
    // none so rarely (or never) that it looks dead.
    static constexpr int MinPeriodMs = 10;
    static constexpr int MaxPeriodMs = 1000;

    explicit SdlJoystickService(UiLoop& Loop, JoystickControlPanel::Spawner Spawn = {});
    ~SdlJoystickService() override;

    bool GetDevCaps(unsigned Id, JoystickCaps& Caps) override;
    bool GetPos(unsigned Id, JoystickPosition& Position) override;
    bool SetCapture(const JoystickWindowHandle& Window, unsigned Id, int PeriodMs, bool Changed) override;
    void ReleaseCapture(unsigned Id) override;
    void SetThreshold(unsigned Id, std::uint32_t Threshold) override;
    void ShowSystemDialog() override;

private:
    class Capture;

    std::uint32_t Threshold(unsigned Id) const;

    UiLoop& loop_;
    bool initialised_ = false;
    std::map<unsigned, std::uint32_t> thresholds_;
    std::map<unsigned, std::unique_ptr<Capture>> captures_;
    JoystickControlPanel controlPanel_;
};

} // namespace platform
