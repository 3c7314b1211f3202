#include "platform/joystick/SdlJoystickService.h"

#include "platform/ui/Timer.h"

#include <SDL.h>

#include <algorithm>

namespace platform {

namespace {

// SDL's -32768..32767 shifted to the device units 0..65535.
std::uint32_t Axis(SDL_Joystick* stick, int axis)
{
    return static_cast<std::uint32_t>(static_cast<int>(SDL_JoystickGetAxis(stick, axis)) + 32768);
}

JoystickCaps ReadCaps(SDL_Joystick* stick)
{
    const int axes = SDL_JoystickNumAxes(stick);
    JoystickCaps caps;
    caps.wXmax = axes >= 1 ? 65535 : 0;
    caps.wYmax = axes >= 2 ? 65535 : 0;
    caps.wZmax = axes >= 3 ? 65535 : 0;
    caps.wNumButtons = static_cast<std::uint32_t>(std::max(0, SDL_JoystickNumButtons(stick)));
    return caps;
}

JoystickPosition ReadPosition(SDL_Joystick* stick)
{
    const int axes = SDL_JoystickNumAxes(stick);
    JoystickPosition p;
    p.wXpos = axes >= 1 ? Axis(stick, 0) : 0;
    p.wYpos = axes >= 2 ? Axis(stick, 1) : 0;
    p.wZpos = axes >= 3 ? Axis(stick, 2) : 0;
    // The messages carry buttons 1 to 4 only.
    const int buttons = std::min(4, SDL_JoystickNumButtons(stick));
    for (int b = 0; b < buttons; ++b) {
        if (SDL_JoystickGetButton(stick, b))
            p.wButtons |= 1u << b;
    }
    return p;
}

bool Exceeds(std::uint32_t now, std::uint32_t last, std::uint32_t threshold)
{
    return (now > last ? now - last : last - now) > threshold;
}

// The device behind an identifier, opened, or nullptr. Every open is matched
// by a close; SDL counts them, so this shares the stick with a capture.
SDL_Joystick* Open(unsigned id)
{
    // Lets SDL notice sticks plugged in or pulled out since the last look.
    SDL_JoystickUpdate();
    if (id >= static_cast<unsigned>(std::max(0, SDL_NumJoysticks())))
        return nullptr;
    return SDL_JoystickOpen(static_cast<int>(id));
}

} // namespace

// One joystick captured to one window: polls the stick every period and posts
// what changed. Destroying it stops the messages, queued ones included.
class SdlJoystickService::Capture {
public:
    Capture(SdlJoystickService& service, unsigned id, SDL_Joystick* stick, JoystickWindowHandle window,
            int periodMs, bool changed)
        : service_(service),
          stick_(stick),
          window_(std::move(window)),
          changed_(changed),
          hasZ_(SDL_JoystickNumAxes(stick) >= 3),
          move_(id == 0 ? MM_JOY1MOVE : MM_JOY2MOVE),
          zMove_(id == 0 ? MM_JOY1ZMOVE : MM_JOY2ZMOVE),
          buttonDown_(id == 0 ? MM_JOY1BUTTONDOWN : MM_JOY2BUTTONDOWN),
          buttonUp_(id == 0 ? MM_JOY1BUTTONUP : MM_JOY2BUTTONUP),
          id_(id),
          timer_(service.loop_, periodMs, [this](TObject*) { poll(); })
    {
        timer_.SetEnabled(true);
    }

    ~Capture()
    {
        timer_.SetEnabled(false);
        close();
    }

    const JoystickWindowHandle& window() const { return window_; }
    // The stick went away (or the window did): nothing more will come.
    bool lost() const { return stick_ == nullptr; }

private:
    void close()
    {
        if (stick_)
            SDL_JoystickClose(stick_);
        stick_ = nullptr;
    }

    void poll()
    {
        if (!stick_)
            return;
        SDL_JoystickUpdate();
        if (!SDL_JoystickGetAttached(stick_) || window_.expired()) {
            // Stopped, not destroyed: this runs inside the timer's own tick.
            // The capture stays on record until it is released or replaced.
            timer_.SetEnabled(false);
            close();
            return;
        }
        const JoystickPosition p = ReadPosition(stick_);
        const std::uint32_t threshold = service_.threshold(id_);
        const auto xy = static_cast<std::intptr_t>((p.wYpos << 16) | p.wXpos);
        // Nothing has been reported yet after capturing: the first poll tells
        // the window where the stick stands, whatever the mode.
        const bool moved = !reported_ || Exceeds(p.wXpos, lastX_, threshold) || Exceeds(p.wYpos, lastY_, threshold);
        if (!changed_ || moved) {
            post(move_, p.wButtons, xy);
            lastX_ = p.wXpos;
            lastY_ = p.wYpos;
        }
        if (hasZ_ && (!reported_ || Exceeds(p.wZpos, lastZ_, threshold))) {
            post(zMove_, p.wButtons, static_cast<std::intptr_t>(p.wZpos));
            lastZ_ = p.wZpos;
        }
        const std::uint32_t down = p.wButtons & ~lastButtons_;
        const std::uint32_t up = lastButtons_ & ~p.wButtons;
        if (down != 0)
            post(buttonDown_, p.wButtons | (down << 8), xy);
        if (up != 0)
            post(buttonUp_, p.wButtons | (up << 8), xy);
        lastButtons_ = p.wButtons;
        reported_ = true;
    }

    void post(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam)
    {
        service_.loop_.post([alive = std::weak_ptr<const char>(alive_), window = window_, msg, wParam, lParam] {
            if (!alive.expired())
                JoystickWindow::Deliver(window, msg, wParam, lParam);
        });
    }

    SdlJoystickService& service_;
    SDL_Joystick* stick_;
    JoystickWindowHandle window_;
    bool changed_;
    bool hasZ_;
    unsigned move_, zMove_, buttonDown_, buttonUp_;
    unsigned id_;
    bool reported_ = false;
    std::uint32_t lastX_ = 0, lastY_ = 0, lastZ_ = 0, lastButtons_ = 0;
    // Messages in the loop's queue hold only a weak reference to this token.
    std::shared_ptr<const char> alive_ = std::make_shared<const char>('\0');
    TTimer timer_;
};

SdlJoystickService::SdlJoystickService(UiLoop& Loop, JoystickControlPanel::Spawner Spawn)
    : loop_(Loop), controlPanel_(std::move(Spawn))
{
    // SDL would otherwise take over SIGINT and SIGTERM for its event queue,
    // which nobody here reads: the program could no longer be interrupted.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    initialised_ = SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0;
    // The state is read by polling; SDL's event queue would only fill up.
    if (initialised_)
        SDL_JoystickEventState(SDL_IGNORE);
}

SdlJoystickService::~SdlJoystickService()
{
    captures_.clear();
    if (initialised_)
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
}

bool SdlJoystickService::GetDevCaps(unsigned Id, JoystickCaps& Caps)
{
    if (!initialised_)
        return false;
    SDL_Joystick* stick = Open(Id);
    if (!stick)
        return false;
    Caps = ReadCaps(stick);
    SDL_JoystickClose(stick);
    return true;
}

bool SdlJoystickService::GetPos(unsigned Id, JoystickPosition& Position)
{
    if (!initialised_)
        return false;
    SDL_Joystick* stick = Open(Id);
    if (!stick)
        return false;
    // A stick opened just now has its state from the next update.
    SDL_JoystickUpdate();
    Position = ReadPosition(stick);
    SDL_JoystickClose(stick);
    return true;
}

bool SdlJoystickService::SetCapture(const JoystickWindowHandle& Window, unsigned Id, int PeriodMs, bool Changed)
{
    // The messages exist for two joysticks only.
    if (!initialised_ || Id > 1)
        return false;
    if (const auto it = captures_.find(Id); it != captures_.end()) {
        const JoystickWindowHandle& holder = it->second->window();
        const bool sameWindow = !holder.owner_before(Window) && !Window.owner_before(holder);
        if (!sameWindow && !it->second->lost())
            return false;
        captures_.erase(it);
    }
    SDL_Joystick* stick = Open(Id);
    if (!stick)
        return false;
    captures_[Id] = std::make_unique<Capture>(*this, Id, stick, Window, std::clamp(PeriodMs, MinPeriodMs, MaxPeriodMs),
                                              Changed);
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

std::uint32_t SdlJoystickService::threshold(unsigned Id) const
{
    const auto it = thresholds_.find(Id);
    return it == thresholds_.end() ? 0 : it->second;
}

void SdlJoystickService::ShowSystemDialog()
{
    controlPanel_.Show();
}

} // namespace platform
