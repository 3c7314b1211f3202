#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

// How a child program is started besides its path.
struct ChildSetup {
    // Its arguments, after its own name.
    std::vector<std::string> arguments;
    // NAME=value entries added to this process's own environment (or
    // replacing the entries of that name).
    std::vector<std::string> environment;
    // Names taken out of this process's environment (e.g. DISPLAY).
    std::vector<std::string> without;
    // Standard error into a pipe of its own (Errors()) instead of this
    // process's, where a test's log shows it.
    bool captureErrors = false;
};

// A program run as a person runs it, for testing, measuring and killing:
// started with nothing on its standard input and its standard output in a
// pipe, its CPU time and peak memory read from /proc, stopped with any
// signal. Killed (SIGKILL) and reaped when destroyed while still running.
class ChildProcess {
public:
    // Throws std::runtime_error when it cannot start.
    ChildProcess(const std::string& Program, ChildSetup Setup);
    // Environment: as ChildSetup::environment.
    ChildProcess(const std::string& Program, const std::vector<std::string>& Environment,
                 const std::vector<std::string>& Arguments = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t Pid() const { return pid_; }
    void Signal(int Number) const;
    // The exit status (128 + signal number when a signal ended it), or
    // nothing when it is still running after Timeout. Its output is
    // collected meanwhile, so a talkative program never stalls on a full pipe.
    std::optional<int> Wait(std::chrono::milliseconds Timeout);
    bool Running();

    // User and system CPU time so far, in seconds (while running).
    double CpuSeconds() const;
    // Peak resident memory so far, in KiB (while running).
    long PeakRssKiB() const;
    // What the program wrote to its standard output so far and ReadLine has
    // not taken (the pipe is drained on each call).
    const std::string& Output();
    // What it wrote to its standard error so far (with captureErrors).
    const std::string& Errors();
    // Takes the next whole line (without its newline) from the output, or
    // nothing when none comes within Timeout or the output has ended.
    std::optional<std::string> ReadLine(std::chrono::milliseconds Timeout);

private:
    void Drain();

    pid_t pid_ = -1;
    int output_ = -1;
    int errors_ = -1;
    std::string collected_;
    std::string collectedErrors_;
    std::optional<int> status_;
};
