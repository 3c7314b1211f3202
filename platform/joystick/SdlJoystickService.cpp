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
// its port for a stick plugged in. Destroying it stops the messages, queued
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
          move_(id == 0 ? MM_JOY1MOVE : MM_JOY2MOVE),
          zMove_(id == 0 ? MM_JOY1ZMOVE : MM_JOY2ZMOVE),
          buttonDown_(id == 0 ? MM_JOY1BUTTONDOWN : MM_JOY2BUTTONDOWN),
          buttonUp_(id == 0 ? MM_JOY1BUTTONUP : MM_JOY2BUTTONUP),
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
            Post(MM_JOYLOST, id_, 0);
        }
        if (!stick_) {
            if (!FindStick())
                return;
            Post(MM_JOYFOUND, id_, 0);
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
        const auto xy = static_cast<std::intptr_t>((p.wYpos << 16) | p.wXpos);
        // Nothing has been reported yet after capturing: the first poll tells
        // the window where the stick stands, whatever the mode.
        const bool moved = !reported_ || Exceeds(p.wXpos, lastX_, threshold) || Exceeds(p.wYpos, lastY_, threshold);
        if (!changed_ || moved) {
            Post(move_, p.wButtons, xy);
            lastX_ = p.wXpos;
            lastY_ = p.wYpos;
        }
        if (hasZ_ && (!reported_ || Exceeds(p.wZpos, lastZ_, threshold))) {
            Post(zMove_, p.wButtons, static_cast<std::intptr_t>(p.wZpos));
            lastZ_ = p.wZpos;
        }
        const std::uint32_t down = p.wButtons & ~lastButtons_;
        const std::uint32_t up = lastButtons_ & ~p.wButtons;
        if (down != 0)
            Post(buttonDown_, p.wButtons | (down << 8), xy);
        if (up != 0)
            Post(buttonUp_, p.wButtons | (up << 8), xy);
        lastButtons_ = p.wButtons;
        reported_ = true;
    }

    void Post(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam)
    {
        service_.loop_.Post([life = life_.Watch(), window = window_, msg, wParam, lParam] {
            if (life.Alive())
                JoystickWindow::Deliver(window, msg, wParam, lParam);
        });
    }

    SdlJoystickService& service_;
    std::unique_ptr<SdlStick> stick_;
    JoystickWindowHandle window_;
    bool changed_;
    bool hasZ_;
    unsigned move_, zMove_, buttonDown_, buttonUp_;
    unsigned id_;
    // The newest device SDL had while the stick was held.
    SDL_JoystickID newest_;
    bool reported_ = false;
    std::uint32_t lastX_ = 0, lastY_ = 0, lastZ_ = 0, lastButtons_ = 0;
    // Messages in the loop's queue are dropped once the capture is gone.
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
    // The messages exist for two joysticks only.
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
