#pragma once

#include <cerrno>
#include <functional>

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

// Work done in a forked copy of the test process, for what the test process
// itself must not do or suffer: become another user, run into a file size
// limit, be killed part way. The child ends with _exit: it never returns into
// the test framework and runs none of the parent's destructors, so it reports
// only through its exit status (or what it writes to a pipe of its own).

// The exit status of a child whose work threw.
constexpr int ChildThrew = 102;

// Starts work in a forked child, which exits with what work returns (0 to
// 255), or with ChildThrew. Returns the child's id, or -1 when there is no
// child.
inline pid_t StartChild(const std::function<int()>& work)
{
    const pid_t child = ::fork();
    if (child == 0) {
        int status = ChildThrew;
        try {
            status = work();
        } catch (...) {
        }
        ::_exit(status);
    }
    return child;
}

// Waits for a child of StartChild's: its exit status, or -1 when it did not
// end normally (a signal ended it) or was never started.
inline int WaitForChild(pid_t child)
{
    if (child < 0)
        return -1;
    int status = 0;
    while (::waitpid(child, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs work in a forked child and waits for it: what work returned (0 to
// 255), ChildThrew, or -1 as WaitForChild.
inline int RunInChild(const std::function<int()>& work)
{
    return WaitForChild(StartChild(work));
}
