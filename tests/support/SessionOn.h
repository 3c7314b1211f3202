#pragma once

#include "tests/support/ForkedChild.h"

#include <csignal>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <unistd.h>

// A shell's stand-in: a child that makes the terminal its session's
// controlling terminal and waits there until it is killed.
class SessionOn {
public:
    explicit SessionOn(const std::string& terminal)
    {
        int ready[2];
        if (::pipe(ready) != 0)
            std::abort();
        child_ = StartChild([&] {
            ::close(ready[0]);
            // Opened without O_NOCTTY by a session leader with no terminal:
            // it becomes the session's terminal.
            if (::setsid() < 0 || ::open(terminal.c_str(), O_RDWR) < 0)
                return 1;
            if (::write(ready[1], "r", 1) != 1)
                return 2;
            for (;;)
                ::pause();
        });
        ::close(ready[1]);
        char c = 0;
        ok_ = ::read(ready[0], &c, 1) == 1;
        ::close(ready[0]);
    }
    ~SessionOn()
    {
        ::kill(child_, SIGKILL);
        WaitForChild(child_);
    }
    SessionOn(const SessionOn&) = delete;
    SessionOn& operator=(const SessionOn&) = delete;
    bool Ok() const { return ok_; }

private:
    pid_t child_ = -1;
    bool ok_ = false;
};

