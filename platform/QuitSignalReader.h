#pragma once

namespace platform {

// Ctrl+C in the launching terminal, SIGTERM and SIGHUP, blocked and read from
// a descriptor, so that no handler runs at an awkward moment and a program's
// wait (poll, a socket notifier) sees them beside its other work. Construct
// it first thing in main, before any thread exists: threads inherit the
// mask, and a thread that did not would take the signal's default action and
// end the process on the spot. The signals stay blocked for the rest of the
// process, so a second signal during a shutdown cannot cut it short.
class QuitSignalReader {
public:
    // errno tells why when the signals could not be taken (not Active).
    QuitSignalReader();
    ~QuitSignalReader();
    QuitSignalReader(const QuitSignalReader&) = delete;
    QuitSignalReader& operator=(const QuitSignalReader&) = delete;

    // Whether the signals are taken (false only when the system refused).
    bool Active() const { return fd_ >= 0; }

    // Readable while a signal waits; never blocks.
    int Descriptor() const { return fd_; }

    // Takes the signals that have come; how many they were.
    int Drain();

private:
    int fd_ = -1;
};

} // namespace platform
