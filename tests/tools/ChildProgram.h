#pragma once

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace boardsim::testing {

using namespace std::chrono_literals;

// board-sim run as a child with its output taken through pipes.
class Program {
public:
    explicit Program(std::vector<std::string> arguments)
    {
        int out[2];
        int err[2];
        EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
        EXPECT_EQ(pipe2(err, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
        arguments.insert(arguments.begin(), BOARD_SIM_PROGRAM);
        std::vector<char*> argv;
        for (auto& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        EXPECT_EQ(posix_spawn(&pid_, BOARD_SIM_PROGRAM, &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        close(err[1]);
        out_ = out[0];
        err_ = err[0];
    }
    ~Program()
    {
        if (pid_ > 0 && !exited_ && !exitedEarly_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close(out_);
        close(err_);
    }

    // The next full line of stdout, or nothing within the timeout.
    std::optional<std::string> readLine(std::chrono::milliseconds timeout = 10s)
    {
        const auto end = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            if (const auto at = out.find('\n'); at != std::string::npos) {
                std::string line = out.substr(0, at);
                out.erase(0, at + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            pollfd p{out_, POLLIN, 0};
            if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0)
                return std::nullopt;
            char buffer[4096];
            const ssize_t n = read(out_, buffer, sizeof buffer);
            if (n <= 0)
                return std::nullopt;
            out.append(buffer, static_cast<std::size_t>(n));
        }
    }

    // Waits for the end; the exit code, or -signal when killed by one.
    int wait()
    {
        int status = status_;
        if (!exitedEarly_) {
            EXPECT_EQ(waitpid(pid_, &status, 0), pid_);
        }
        exited_ = true;
        drain(out_, out);
        drain(err_, err);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    }

    // True once the program has ended by itself within the (generous) timeout.
    bool endsWithin(std::chrono::milliseconds timeout = 10s)
    {
        exitedEarly_ = waitUntil([&] { return waitpid(pid_, &status_, WNOHANG) == pid_; }, timeout);
        return exitedEarly_;
    }

    void signal(int number) { kill(pid_, number); }

    std::string out;
    std::string err;

private:
    static void drain(int fd, std::string& text)
    {
        char buffer[4096];
        ssize_t n;
        while ((n = read(fd, buffer, sizeof buffer)) > 0)
            text.append(buffer, static_cast<std::size_t>(n));
    }

    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    bool exited_ = false;
    bool exitedEarly_ = false;
    int status_ = 0;
};


} // namespace boardsim::testing
