#pragma once

#include <functional>
#include <string>
#include <vector>

namespace platform {

// The desktop's joystick tester, started as a separate program that lives on
// by itself. There is no shell in between: the program and its arguments are
// fixed.
class JoystickControlPanel {
public:
    // Starts argv[0] (an absolute path) with the given arguments; returns the
    // new process's id, or -1 when it could not be started.
    using Spawner = std::function<int(const std::vector<std::string>& Argv)>;

    // Without a spawner the real one (SpawnDetached) is used.
    explicit JoystickControlPanel(Spawner Spawn = {});
    JoystickControlPanel(const JoystickControlPanel&) = delete;
    JoystickControlPanel& operator=(const JoystickControlPanel&) = delete;
    ~JoystickControlPanel();

    // The fixed command line.
    static std::vector<std::string> CommandLine();

    // Starts the tester. Whether it started is not examined.
    void Show();

    // posix_spawn of Argv[0] in a session of its own, with the given
    // arguments and the current environment (the tester needs the display).
    static int SpawnDetached(const std::vector<std::string>& Argv);

private:
    // Collects the testers that have ended so that they do not linger as
    // zombies; never waits for one that is still running.
    void ReapEnded();

    Spawner spawn_;
    std::vector<int> children_;
};

} // namespace platform
