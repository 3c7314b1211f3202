#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace probe {

// A program run as a person runs it, for measuring and for killing: started
// with the given environment additions, its CPU time and peak memory read
// from /proc, stopped with any signal. Killed (SIGKILL) and reaped when
// destroyed while still running.
class ChildProcess {
public:
    // Environment: NAME=value entries that are added to this process's own
    // (or replace them). Throws std::runtime_error when it cannot start.
    ChildProcess(const std::string& Program, const std::vector<std::string>& Environment,
                 const std::vector<std::string>& Arguments = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t Pid() const { return pid_; }
    void Signal(int Number) const;
    // The exit status (128 + signal number when a signal ended it), or
    // nothing when it is still running after Timeout.
    std::optional<int> Wait(std::chrono::milliseconds Timeout);
    bool Running();

    // User and system CPU time so far, in seconds (while running).
    double CpuSeconds() const;
    // Peak resident memory so far, in KiB (while running).
    long PeakRssKiB() const;
    // What the program wrote to its standard output so far (it goes to a
    // pipe that this object drains on each call).
    const std::string& Output();

private:
    pid_t pid_ = -1;
    int output_ = -1;
    std::string collected_;
    std::optional<int> status_;
};

} // namespace probe
