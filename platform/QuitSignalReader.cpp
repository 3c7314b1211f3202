#include "platform/QuitSignalReader.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace platform {

const std::vector<int>& QuitSignalReader::QuitNumbers()
{
    static const std::vector<int> numbers = [] {
        // Left out: SIGPIPE, which a program that writes to a pipe should
        // ignore rather than quit on; SIGCHLD, SIGURG, SIGWINCH and SIGCONT,
        // ignored by default; SIGTRAP and SIGSYS, raised by the kernel on a
        // faulting instruction like SIGSEGV; SIGXFSZ, which the constructor
        // ignores (a write past a file-size limit fails with its reason).
        std::vector<int> list{SIGHUP,    SIGINT,    SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGTERM,
                              SIGSTKFLT, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR};
        for (int s = SIGRTMIN; s <= SIGRTMAX; ++s)
            list.push_back(s);
        return list;
    }();
    return numbers;
}

const std::vector<int>& QuitSignalReader::SuspendNumbers()
{
    static const std::vector<int> numbers{SIGTSTP, SIGTTIN, SIGTTOU};
    return numbers;
}

QuitSignalReader::QuitSignalReader(bool TakeSuspend)
{
    // A write past the file-size limit (ulimit -f) is a failed save to
    // report, with EFBIG as its reason, not a reason to end the program;
    // a signal merely blocked would end it when unblocked, or leave the
    // write to end it where the mask differs.
    std::signal(SIGXFSZ, SIG_IGN);
    sigset_t set;
    sigemptyset(&set);
    for (const int s : QuitNumbers())
        sigaddset(&set, s);
    if (TakeSuspend)
        for (const int s : SuspendNumbers())
            sigaddset(&set, s);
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

namespace {

std::atomic<bool> quitRead{false};

} // namespace

bool QuitSignalReader::QuitRead()
{
    return quitRead;
}

int QuitSignalReader::Drain(const std::function<void()>& OnSuspend)
{
    const std::vector<int>& suspends = SuspendNumbers();
    int count = 0;
    signalfd_siginfo info;
    while (fd_ >= 0 && read(fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        const int number = static_cast<int>(info.ssi_signo);
        if (std::find(suspends.begin(), suspends.end(), number) == suspends.end())
            ++count;
        else if (OnSuspend)
            OnSuspend();
        else
            ::kill(::getpid(), SIGSTOP);
    }
    if (count > 0)
        quitRead = true;
    return count;
}

} // namespace platform
