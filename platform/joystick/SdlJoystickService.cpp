#include "platform/joystick/SdlJoystickService.h"

#include "platform/Object.h"
#include "platform/joystick/SdlStick.h"
#include "platform/ui/Timer.h"

#include <SDL.h>

#include <algorithm>

namespace platform {

namespace {

bool Exceeds(std::uint32_t now, std::uint32_t last, std::uint32_t threshold)
{
    return (now > last ? now - last : last - now) > threshold;
}

// The device behind an identifier, opened, or nullptr. Every stick closes
// what it opened; SDL counts the opens, so this shares the device with a
// capture.
std::unique_ptr<SdlStick> Open(unsigned id)
{
    // Lets SDL notice sticks plugged in or pulled out since the last look.
    SDL_JoystickUpdate();
    if (id >= static_cast<unsigned>(std::max(0, SDL_NumJoysticks())))
        return nullptr;
    return SdlStick::Open(static_cast<int>(id));
}

// SDL numbers the devices it finds in the order it finds them: a device with
// a higher number than any seen before was plugged in since.
SDL_JoystickID NewestDevice()
{
    SDL_JoystickID newest = -1;
    for (int i = 0; i < SDL_NumJoysticks(); ++i)
        newest = std::max(newest, SDL_JoystickGetDeviceInstanceID(i));
    return newest;
}

} // namespace

// One joystick captured to one window: polls the stick every period and posts
// what changed. When the stick is pulled out the capture stays and watches
// its port for a stick plugged in. Destroying it stops the reports, queued
// ones included.
class SdlJoystickService::Capture {
public:
    Capture(SdlJoystickService& service, unsigned id, std::unique_ptr<SdlStick> stick,
            JoystickWindowHandle window, int periodMs, bool changed)
        : service_(service),
          stick_(std::move(stick)),
          window_(std::move(window)),
          changed_(changed),
          hasZ_(stick_->HasZ()),
          id_(id),
          newest_(NewestDevice()),
          timer_(service.loop_, periodMs, [this](TObject*) { Poll(); })
    {
        timer_.SetEnabled(true);
    }

    ~Capture() { timer_.SetEnabled(false); }

    const JoystickWindowHandle& Window() const { return window_; }

    // The state of the stick this capture reports (as of SDL's last update);
    // false while it is away.
    bool Position(JoystickPosition& p) const
    {
        if (!stick_ || !stick_->Attached())
            return false;
        p = stick_->Position();
        return true;
    }

private:
    void Poll()
    {
        if (window_.expired()) {
            // Stopped, not destroyed: this runs inside the timer's own tick.
            // The capture stays on record until it is released or replaced.
            timer_.SetEnabled(false);
            stick_.reset();
            return;
        }
        SDL_JoystickUpdate();
        if (stick_ && !stick_->Attached()) {
            stick_.reset();
            Post(JoystickReport::Lost);
        }
        if (!stick_) {
            if (!FindStick())
                return;
            Post(JoystickReport::Found);
        }
        newest_ = std::max(newest_, NewestDevice());
        Report();
    }

    // A stick plugged in on the port since the last one was seen. One that
    // was there before (a second stick moving up when the first was pulled
    // out) is not taken: it was never plugged in on this port.
    bool FindStick()
    {
        if (id_ >= static_cast<unsigned>(std::max(0, SDL_NumJoysticks())) ||
            SDL_JoystickGetDeviceInstanceID(static_cast<int>(id_)) <= newest_)
            return false;
        stick_ = SdlStick::Open(static_cast<int>(id_));
        if (!stick_)
            return false;
        hasZ_ = stick_->HasZ();
        // The new stick's first poll tells where it stands; buttons are
        // compared with what the window was last told, so one released while
        // the stick was away is reported up.
        reported_ = false;
        return true;
    }

    void Report()
    {
        const JoystickPosition p = stick_->Position();
        const std::uint32_t threshold = service_.Threshold(id_);
        // Nothing has been reported yet after capturing: the first poll tells
        // the window where the stick stands, whatever the mode.
        const bool moved = !reported_ || Exceeds(p.wXpos, lastX_, threshold) || Exceeds(p.wYpos, lastY_, threshold);
        if (!changed_ || moved) {
            Post(JoystickReport::Move, p);
            lastX_ = p.wXpos;
            lastY_ = p.wYpos;
        }
        if (hasZ_ && (!reported_ || Exceeds(p.wZpos, lastZ_, threshold))) {
            Post(JoystickReport::ZMove, p);
            lastZ_ = p.wZpos;
        }
        const std::uint32_t down = p.wButtons & ~lastButtons_;
        const std::uint32_t up = lastButtons_ & ~p.wButtons;
        if (down != 0)
            Post(JoystickReport::ButtonDown, p, down);
        if (up != 0)
            Post(JoystickReport::ButtonUp, p, up);
        lastButtons_ = p.wButtons;
        reported_ = true;
    }

    void Post(JoystickReport::Kind what, const JoystickPosition& position = {}, std::uint32_t changed = 0)
    {
        const JoystickReport report{what, id_, position, changed};
        service_.loop_.Post([life = life_.Watch(), window = window_, report] {
            if (life.Alive())
                JoystickWindow::Deliver(window, report);
        });
    }

    SdlJoystickService& service_;
    std::unique_ptr<SdlStick> stick_;
    JoystickWindowHandle window_;
    bool changed_;
    bool hasZ_;
    unsigned id_;
    // The newest device SDL had while the stick was held.
    SDL_JoystickID newest_;
    bool reported_ = false;
    std::uint32_t lastX_ = 0, lastY_ = 0, lastZ_ = 0, lastButtons_ = 0;
    // Reports in the loop's queue are dropped once the capture is gone.
    LifeToken life_;
    TTimer timer_;
};

SdlJoystickService::SdlJoystickService(UiLoop& Loop, JoystickControlPanel::Spawner Spawn)
    : loop_(Loop), controlPanel_(std::move(Spawn))
{
    // SDL would otherwise take over SIGINT and SIGTERM for its event queue,
    // which nobody here reads: the program could no longer be interrupted.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // The game-controller subsystem brings the joystick subsystem with it.
    initialised_ = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
    // The state is read by polling; SDL's event queue would only fill up.
    if (initialised_) {
        SDL_JoystickEventState(SDL_IGNORE);
        SDL_GameControllerEventState(SDL_IGNORE);
    }
}

SdlJoystickService::~SdlJoystickService()
{
    captures_.clear();
    if (initialised_)
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

bool SdlJoystickService::GetDevCaps(unsigned Id, JoystickCaps& Caps)
{
    if (!initialised_)
        return false;
    const std::unique_ptr<SdlStick> stick = Open(Id);
    if (!stick)
        return false;
    Caps = stick->Caps();
    return true;
}

bool SdlJoystickService::GetPos(unsigned Id, JoystickPosition& Position)
{
    if (!initialised_)
        return false;
    // A captured port is the stick its capture reports, wherever SDL lists
    // it now: pulling out another stick renumbers SDL's list, and another
    // stick may have taken the captured one's place in it.
    if (const auto it = captures_.find(Id); it != captures_.end() && !it->second->Window().expired()) {
        SDL_JoystickUpdate();
        return it->second->Position(Position);
    }
    const std::unique_ptr<SdlStick> stick = Open(Id);
    if (!stick)
        return false;
    // A stick opened just now has its state from the next update.
    SDL_JoystickUpdate();
    Position = stick->Position();
    return true;
}

bool SdlJoystickService::SetCapture(const JoystickWindowHandle& Window, unsigned Id, int PeriodMs, bool Changed)
{
    // Game ports 1 and 2 only: the desktop's service captures no others.
    if (!initialised_ || Id > 1)
        return false;
    if (const auto it = captures_.find(Id); it != captures_.end()) {
        const JoystickWindowHandle& holder = it->second->Window();
        const bool sameWindow = !holder.owner_before(Window) && !Window.owner_before(holder);
        // A capture waiting for its stick to come back still holds the port;
        // only one whose window is gone gives it up.
        if (!sameWindow && !holder.expired())
            return false;
        captures_.erase(it);
    }
    std::unique_ptr<SdlStick> stick = Open(Id);
    if (!stick)
        return false;
    captures_[Id] = std::make_unique<Capture>(*this, Id, std::move(stick), Window,
                                              std::clamp(PeriodMs, MinPeriodMs, MaxPeriodMs), Changed);
    return true;
}

void SdlJoystickService::ReleaseCapture(unsigned Id)
{
    captures_.erase(Id);
}

void SdlJoystickService::SetThreshold(unsigned Id, std::uint32_t Threshold)
{
    thresholds_[Id] = Threshold;
}

std::uint32_t SdlJoystickService::Threshold(unsigned Id) const
{
    const auto it = thresholds_.find(Id);
    return it == thresholds_.end() ? 0 : it->second;
}

void SdlJoystickService::ShowSystemDialog()
{
    controlPanel_.Show();
}

} // namespace platform
