#include "platform/forms/QuitSignals.h"

#include "platform/Object.h"

#include <QApplication>
#include <QDialog>
#include <QMetaObject>
#include <QSocketNotifier>
#include <QWidget>

#include <csignal>
#include <unistd.h>

namespace platform {

namespace {

// The one that reads the signals: the program has one, made first in main.
QuitSignals* current = nullptr;

} // namespace

QuitSignals::QuitSignals(bool TakeSuspend) : signals_(TakeSuspend)
{
    current = this;
    // Called from the application's constructor, or at once when the
    // application exists already. Registered once: Qt keeps every routine.
    static const bool registered = [] {
        qAddPreRoutine(&QuitSignals::StartReading);
        return true;
    }();
    (void)registered;
    if (QCoreApplication::instance() && !notifier_)
        StartReading();
}

QuitSignals::~QuitSignals()
{
    notifier_.reset();
    if (current == this)
        current = nullptr;
}

void QuitSignals::StartReading()
{
    QuitSignals* self = current;
    if (!self || !self->Active() || self->notifier_)
        return;
    self->notifier_ = std::make_unique<QSocketNotifier>(self->signals_.Descriptor(), QSocketNotifier::Read);
    QObject::connect(self->notifier_.get(), &QSocketNotifier::activated, [self] { self->Read(); });
}

bool QuitSignals::Requested()
{
    return current && current->requested_;
}

void QuitSignals::CloseOnSignal(QWidget& Window)
{
    window_ = &Window;
    // A signal during the window's creation (its start-up box) was taken
    // then; the close waits for the loop, the window not being shown yet.
    if (requested_)
        QMetaObject::invokeMethod(&Window, &QWidget::close, Qt::QueuedConnection);
}

void QuitSignals::Read()
{
    received_ += signals_.Drain([this] { Suspend(); });
    if (received_ > 0 && !requested_)
        Quit();
}

void QuitSignals::Quit()
{
    requested_ = true;
    // A modal box runs its own loop inside some handler; the close can only
    // complete once that handler has returned. Every box is closed as if OK
    // were pressed, the innermost first.
    while (QWidget* modal = QApplication::activeModalWidget()) {
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->accept();
        else
            modal->close();
        if (QApplication::activeModalWidget() == modal)
            break;
    }
    // A window no longer shown is closed already: the program is in its
    // shutdown (the main window being destroyed, a box of its own open).
    if (window_ && window_->isVisible())
        window_->close();
}

void QuitSignals::Suspend()
{
    Raise(OnSuspend, this);
    // What the signal would have done: the shell sees the program stopped,
    // and "fg" or SIGCONT lets it go on from here.
    ::kill(::getpid(), SIGSTOP);
}

} // namespace platform
