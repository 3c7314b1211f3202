#include "platform/joystick/JoystickControlPanel.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform {

JoystickControlPanel::JoystickControlPanel(Spawner Spawn) : spawn_(std::move(Spawn))
{
    if (!spawn_)
        spawn_ = &JoystickControlPanel::SpawnDetached;
}

JoystickControlPanel::~JoystickControlPanel()
{
    // A tester still running is left alone: it is the user's window now, and
    // whoever inherits it reaps it.
    ReapEnded();
}

std::vector<std::string> JoystickControlPanel::CommandLine()
{
    // An absolute path, so that no search path decides what runs.
    return {"/usr/bin/jstest-gtk"};
}

void JoystickControlPanel::Show()
{
    ReapEnded();
    const int pid = spawn_(CommandLine());
    if (pid > 0)
        children_.push_back(pid);
}

int JoystickControlPanel::SpawnDetached(const std::vector<std::string>& Argv)
{
    if (Argv.empty())
        return -1;
    std::vector<char*> args;
    args.reserve(Argv.size() + 1);
    for (const std::string& a : Argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    posix_spawnattr_t attr;
    if (posix_spawnattr_init(&attr) != 0)
        return -1;
    // Own session: a Ctrl-C meant for this program does not close the tester.
    // Clean signal mask: the tester must not inherit what this program blocks.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    // Ignored signals stay ignored across exec: this program ignores
    // SIGXFSZ to refuse a write past a file-size limit with its reason; the
    // tester gets the default, as any program started from a desktop.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGXFSZ);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, args[0], nullptr, &attr, args.data(), environ);
    posix_spawnattr_destroy(&attr);
    return rc == 0 ? static_cast<int>(pid) : -1;
}

void JoystickControlPanel::ReapEnded()
{
    std::erase_if(children_, [](int pid) { return waitpid(pid, nullptr, WNOHANG) != 0; });
}

} // namespace platform
