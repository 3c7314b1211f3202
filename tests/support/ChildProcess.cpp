/*
 * Starts a program with posix_spawn, its output going into non-blocking pipes, and follows it
 * until it has been reaped. Wait, ReadLine, Output and Errors all pull the pipes empty through
 * Drain into two strings, and serve their callers from there. Wait alone records the exit status;
 * once it is set, the process number may belong to another process, so Signal and the destructor
 * no longer use it.
 */
#include "tests/support/ChildProcess.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

std::string NameOf(const std::string& entry)
{
    // An entry without '=' is its own name: find gives npos and substr then takes it whole.
    // "A=b=c" gives "A".
    return entry.substr(0, entry.find('='));
}

// Appends whatever the pipe holds now (it does not block).
void DrainInto(int fd, std::string& text)
{
    if (fd < 0)
        return;
    char buffer[4096];
    for (;;) {
        const ssize_t r = ::read(fd, buffer, sizeof buffer);
        // Zero (all writers closed) and an error (usually an empty pipe) end the loop alike, so
        // callers cannot tell from this whether more will come.
        if (r <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(r));
    }
}

// A pipe whose ends both close on exec (the child gets its copy of the
// writing end through the file actions) and whose reading end never blocks.
void OpenPipe(int fds[2])
{
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw std::runtime_error("no pipe");
    ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
}

} // namespace

ChildProcess::ChildProcess(const std::string& Program, const std::vector<std::string>& Environment,
                           const std::vector<std::string>& Arguments)
    : ChildProcess(Program, ChildSetup{Arguments, Environment, {}, false})
{
}

ChildProcess::ChildProcess(const std::string& Program, ChildSetup Setup)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = NameOf(entry);
        const auto named = [&](const std::string& other) { return NameOf(other) == name; };
        // An inherited entry passes only if it is neither replaced nor removed. With HOME=/a
        // inherited and HOME=/b given, /a is dropped here and /b is appended below, leaving one
        // HOME.
        if (std::none_of(Setup.environment.begin(), Setup.environment.end(), named) &&
            std::find(Setup.without.begin(), Setup.without.end(), name) == Setup.without.end())
            env.push_back(entry);
    }
    env.insert(env.end(), Setup.environment.begin(), Setup.environment.end());
    std::vector<char*> envp;
    // The pointers lead into the strings of env, so env must not grow or shrink from here until
    // the spawn. The same holds for args and argv.
    for (std::string& s : env)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> args{Program};
    args.insert(args.end(), Setup.arguments.begin(), Setup.arguments.end());
    std::vector<char*> argv;
    for (std::string& s : args)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    int out[2];
    int err[2] = {-1, -1};
    OpenPipe(out);
    if (Setup.captureErrors)
        OpenPipe(err);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // dup2 leaves the copy without close-on-exec, so the child keeps its standard output while the
    // pipe's original descriptors close at exec.
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    if (Setup.captureErrors)
        posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    // The error comes back as the result, not in errno, and Program is taken as a path without a
    // search through PATH.
    const int error = ::posix_spawn(&pid_, Program.c_str(), &actions, nullptr, argv.data(), envp.data());
    // This process must give up its own writing ends below, or the pipes would never report their
    // end after the child is gone.
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    output_ = out[0];
    if (Setup.captureErrors) {
        ::close(err[1]);
        errors_ = err[0];
    }
    // A constructor that throws gets no destructor call, so the reading ends are closed here.
    if (error != 0) {
        ::close(output_);
        if (errors_ >= 0)
            ::close(errors_);
        pid_ = -1;
        throw std::runtime_error("cannot start " + Program + ": " + std::strerror(error));
    }
}

ChildProcess::~ChildProcess()
{
    // A child that Wait has not reaped is killed and then waited for, so that no zombie stays
    // behind. A signal that interrupts the wait only repeats it.
    if (!status_ && pid_ > 0) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    ::close(output_);
    if (errors_ >= 0)
        ::close(errors_);
}

void ChildProcess::Signal(int Number) const
{
    // Until it is reaped, even an ended child keeps its number, so the signal cannot reach a
    // stranger.
    if (!status_)
        ::kill(pid_, Number);
}

std::optional<int> ChildProcess::Wait(std::chrono::milliseconds Timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + Timeout;
    while (!status_) {
        int status = 0;
        // The state is asked before draining: if the child has ended, all it wrote is already in
        // the pipe and this drain gets it. In the other order its last bytes could be missed.
        const pid_t r = ::waitpid(pid_, &status, WNOHANG);
        Drain();
        // Exit code 3 gives 3; an end by SIGKILL (9) gives 137.
        if (r == pid_)
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        else if (std::chrono::steady_clock::now() >= deadline)
            break;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return status_;
}

bool ChildProcess::Running()
{
    // With no time to wait, Wait still looks once before it checks the deadline. This call can
    // therefore reap the child and collect output.
    return !Wait(std::chrono::milliseconds(0));
}

double ChildProcess::CpuSeconds() const
{
    std::ifstream in("/proc/" + std::to_string(pid_) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Fields after the command name, which is in parentheses and may hold blanks.
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos)
        return 0;
    // Skips the parenthesis and the blank after it, so the first field read is number 3, where the
    // count below starts.
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; fields >> field; ++i) {
        if (i == 14)
            utime = std::stoull(field);
        if (i == 15) {
            stime = std::stoull(field);
            break;
        }
    }
    // The times are in clock ticks: 250 ticks at 100 a second give 2.5 s.
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

long ChildProcess::PeakRssKiB() const
{
    std::ifstream in("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    // stol skips the blanks before the number and stops at the unit after it. Without such a line
    // the result is 0.
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}

void ChildProcess::Drain()
{
    DrainInto(output_, collected_);
    DrainInto(errors_, collectedErrors_);
}

// The reference is to the live string: later calls add to it, and ReadLine cuts lines from its
// front.
const std::string& ChildProcess::Output()
{
    Drain();
    return collected_;
}

const std::string& ChildProcess::Errors()
{
    Drain();
    return collectedErrors_;
}

std::optional<std::string> ChildProcess::ReadLine(std::chrono::milliseconds Timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + Timeout;
    for (;;) {
        Drain();
        // Looked for before the time is checked, so a line already there is returned even with a
        // zero Timeout. From "a\nb" it takes "a" and leaves "b", which stays visible in Output().
        if (const auto at = collected_.find('\n'); at != std::string::npos) {
            std::string line = collected_.substr(0, at);
            collected_.erase(0, at + 1);
            return line;
        }
        // The deadline is fixed at the start, so a line arriving in pieces gets no extra time.
        // Less than a whole millisecond left counts as none.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{output_, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            return std::nullopt;
        // Nothing more to read and the writing end closed: the output ended.
        if (!(p.revents & POLLIN))
            return std::nullopt;
    }
}
