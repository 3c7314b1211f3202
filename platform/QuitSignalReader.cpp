#include "platform/QuitSignalReader.h"

#include <cerrno>
#include <csignal>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace platform {

QuitSignalReader::QuitSignalReader()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    if (const int error = pthread_sigmask(SIG_BLOCK, &set, nullptr); error != 0) {
        errno = error;
        return;
    }
    fd_ = signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
}

QuitSignalReader::~QuitSignalReader()
{
    if (fd_ >= 0)
        close(fd_);
}

int QuitSignalReader::Drain()
{
    int count = 0;
    signalfd_siginfo info;
    while (fd_ >= 0 && read(fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info))
        ++count;
    return count;
}

} // namespace platform
