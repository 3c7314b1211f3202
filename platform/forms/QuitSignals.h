#pragma once

#include "platform/QuitSignalReader.h"

#include <QPointer>

#include <functional>
#include <memory>

class QSocketNotifier;
class QWidget;

namespace platform {

// Ctrl+C in the launching terminal, SIGTERM, SIGHUP, Ctrl+\ and every other
// signal whose default would end the program (QuitSignalReader lists them)
// close the program's main window as its close button does, so the program
// ends through its normal shutdown (settings and calibration written, port
// closed) with exit status 0.
//
// The signals are taken by a QuitSignalReader: construct it first thing in
// main, before any thread exists.
//
// The signals are read from the moment the Qt application exists (it starts
// the reading as it is constructed), so a signal that comes while the main
// window is still being built, its start-up box open, is not held back.
// From the first signal on the program is quitting: every modal box open
// then is closed as if OK were pressed, a box that would open later closes
// at once (QtMessageBoxes asks Requested), and a window's dialogue asks
// Requested after each box and gives up. No second signal is ever needed.
class QuitSignals {
public:
    // TakeSuspend: Ctrl+Z (and the terminal's other stops) raise OnSuspend
    // first and stop the program only when it has returned.
    explicit QuitSignals(bool TakeSuspend = false);
    ~QuitSignals();
    QuitSignals(const QuitSignals&) = delete;
    QuitSignals& operator=(const QuitSignals&) = delete;

    // Whether the signals are taken (false only when the system refused).
    bool Active() const { return signals_.Active(); }

    // From now on a quit closes Window; when one has come already, Window
    // closes as soon as the message loop runs.
    void CloseOnSignal(QWidget& Window);

    // How many signals have been read so far.
    int Received() const { return received_; }

    // Whether a quit signal has come to the QuitSignals alive now.
    static bool Requested();

    // Raised on the user-interface thread when the program is about to be
    // stopped; the program goes on from here when it is continued (SIGCONT).
    std::function<void(QuitSignals* Sender)> OnSuspend;

private:
    static void StartReading();
    void Read();
    void Quit();
    void Suspend();

    QuitSignalReader signals_;
    int received_ = 0;
    bool requested_ = false;
    QPointer<QWidget> window_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace platform
