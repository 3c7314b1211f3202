/*
 * Answers joystick calls from maps that the test fills, and writes each call into one log before
 * deciding its result, so refused calls show up there too. An id is present exactly when devices
 * has an entry for it; captures and thresholds are kept per id for the test to inspect.
 */
#pragma once

#include "platform/joystick/JoystickService.h"

#include <map>
#include <string>
#include <vector>

// A joystick service whose devices the test defines; it records every call
// in order, so that a test can see what the component asked for and when.
class FakeJoystickService : public platform::JoystickService {
public:
    static platform::JoystickCaps FullRange()
    {
        platform::JoystickCaps caps;
        caps.wXmax = caps.wYmax = caps.wZmax = 65535;
        caps.wNumButtons = 4;
        return caps;
    }

    std::map<unsigned, platform::JoystickCaps> devices;
    std::map<unsigned, platform::JoystickPosition> positions;
    // When false, GetPos fails for every id while GetDevCaps still succeeds, like a device that is
    // listed but does not respond.
    bool positionAnswers = true;
    // Entries are plain text, such as "caps 0" or "capture 0 50 polling", so tests depend on the
    // exact wording.
    std::vector<std::string> log;
    std::map<unsigned, std::uint32_t> thresholds;
    std::map<unsigned, platform::JoystickWindowHandle> captured;

    bool GetDevCaps(unsigned Id, platform::JoystickCaps& Caps) override
    {
        log.push_back("caps " + std::to_string(Id));
        const auto it = devices.find(Id);
        if (it == devices.end())
            return false;
        Caps = it->second;
        return true;
    }
    bool GetPos(unsigned Id, platform::JoystickPosition& Position) override
    {
        log.push_back("pos " + std::to_string(Id));
        if (!positionAnswers || !devices.count(Id))
            return false;
        // A device without a position set gets a default one, which this access also adds to
        // positions.
        Position = positions[Id];
        return true;
    }
    bool SetCapture(const platform::JoystickWindowHandle& Window, unsigned Id, int PeriodMs, bool Changed) override
    {
        log.push_back("capture " + std::to_string(Id) + " " + std::to_string(PeriodMs) +
                      (Changed ? " changed" : " polling"));
        if (!devices.count(Id))
            return false;
        // A second capture of the same id replaces the window; a refused one leaves the map alone.
        captured[Id] = Window;
        return true;
    }
    void ReleaseCapture(unsigned Id) override
    {
        log.push_back("release " + std::to_string(Id));
        captured.erase(Id);
    }
    void SetThreshold(unsigned Id, std::uint32_t Threshold) override
    {
        log.push_back("threshold " + std::to_string(Id) + " " + std::to_string(Threshold));
        // Kept even for an id that is not in devices.
        thresholds[Id] = Threshold;
    }
    void ShowSystemDialog() override { log.push_back("dialog"); }
};
