#include "platform/forms/QuitSignals.h"

#include <QApplication>
#include <QDialog>
#include <QSocketNotifier>
#include <QWidget>

#include <csignal>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace platform {

namespace {

sigset_t QuitSet()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

} // namespace

QuitSignals::QuitSignals()
{
    const sigset_t set = QuitSet();
    if (pthread_sigmask(SIG_BLOCK, &set, nullptr) == 0)
        fd_ = signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
}

QuitSignals::~QuitSignals()
{
    notifier_.reset();
    if (fd_ >= 0)
        close(fd_);
}

void QuitSignals::CloseOnSignal(QWidget& Window)
{
    if (fd_ < 0)
        return;
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this, &Window] { Read(Window); });
}

void QuitSignals::Read(QWidget& Window)
{
    bool first = received_ == 0;
    signalfd_siginfo info;
    while (read(fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info))
        ++received_;
    if (!first || received_ == 0)
        return;
    // A modal box runs its own loop inside some handler; the close can only
    // complete once that handler has returned.
    while (QWidget* modal = QApplication::activeModalWidget()) {
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
        if (QApplication::activeModalWidget() == modal)
            break;
    }
    Window.close();
}

} // namespace platform
