#pragma once

#include <functional>
#include <vector>

namespace platform {

// Every signal whose default action ends the program and that someone sends
// on purpose (Ctrl+C, Ctrl+\, SIGTERM, SIGHUP, SIGUSR1, SIGALRM, the real-time
// ones ...), blocked and read from a descriptor, so that no handler runs at an
// awkward moment, a program's wait (poll, a socket notifier) sees them beside
// its other work, and the program ends through its own closing instead of on
// the spot. The faults (SIGSEGV and its kind) are not among them: the kernel
// delivers those whatever the mask. Construct it first thing in main, before
// any thread exists: threads inherit the mask, and a thread that did not
// would take the signal's default action and end the process on the spot.
// The signals stay blocked for the rest of the process, so a second signal
// during a shutdown cannot cut it short.
class QuitSignalReader {
public:
    // TakeSuspend: also Ctrl+Z and the terminal's stops (SIGTSTP, SIGTTIN,
    // SIGTTOU), which then stop the program only when its reader says so
    // (Drain's OnSuspend), so that it can first put things in a safe state.
    // errno tells why when the signals could not be taken (not Active).
    explicit QuitSignalReader(bool TakeSuspend = false);
    ~QuitSignalReader();
    QuitSignalReader(const QuitSignalReader&) = delete;
    QuitSignalReader& operator=(const QuitSignalReader&) = delete;

    // Whether the signals are taken (false only when the system refused).
    bool Active() const { return fd_ >= 0; }

    // Readable while a signal waits; never blocks.
    int Descriptor() const { return fd_; }

    // Takes the signals that have come; how many of them asked to quit.
    // Each stop among them runs OnSuspend where it came, which is expected
    // to stop the program (SIGSTOP) and returns once it goes on.
    int Drain(const std::function<void()>& OnSuspend = {});

    // Whether Drain has read a quit in this process: the program is ending,
    // though the signal is no longer pending (a wait for a lock at its exit
    // is not made).
    static bool QuitRead();

    // The signals read as a quit.
    static const std::vector<int>& QuitNumbers();
    // The signals read as a stop, when taken.
    static const std::vector<int>& SuspendNumbers();

private:
    int fd_ = -1;
};

} // namespace platform
