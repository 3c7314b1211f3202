#pragma once

#include <csignal>
#include <pthread.h>

// The quit signals' mask of this thread is put back when a test that takes
// them ends, so that programs the later tests start are not born with the
// signals blocked.
class KeepSignalMask {
public:
    KeepSignalMask() { pthread_sigmask(SIG_SETMASK, nullptr, &mask_); }
    ~KeepSignalMask() { pthread_sigmask(SIG_SETMASK, &mask_, nullptr); }
    KeepSignalMask(const KeepSignalMask&) = delete;
    KeepSignalMask& operator=(const KeepSignalMask&) = delete;

private:
    sigset_t mask_;
};
