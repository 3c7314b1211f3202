#pragma once

#include <memory>

class QSocketNotifier;
class QWidget;

namespace platform {

// Ctrl+C in the launching terminal, SIGTERM and SIGHUP close the program's
// main window as its close button does, so the program ends through its
// normal shutdown (settings and calibration written, port closed) with exit
// status 0.
//
// The three signals are blocked and read from a descriptor, so no handler
// runs at an awkward moment. Construct it first thing in main, before any
// thread exists: threads inherit the mask, and a thread that did not would
// take the signal's default action and end the process on the spot. The
// signals stay blocked for the rest of the process, so a second signal
// during the close cannot cut the shutdown short.
class QuitSignals {
public:
    QuitSignals();
    ~QuitSignals();
    QuitSignals(const QuitSignals&) = delete;
    QuitSignals& operator=(const QuitSignals&) = delete;

    // Whether the signals are taken (false only when the system refused).
    bool Active() const { return fd_ >= 0; }

    // From now on the first signal closes Window (after closing any modal box
    // in front of it, whose nested loop would otherwise hold the close up);
    // later ones are read and dropped. Needs a running Qt application.
    void CloseOnSignal(QWidget& Window);

    // How many signals have been read so far.
    int Received() const { return received_; }

private:
    void Read(QWidget& Window);

    int fd_ = -1;
    int received_ = 0;
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace platform
