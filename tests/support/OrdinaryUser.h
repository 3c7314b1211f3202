#pragma once

#include "ForkedChild.h"

#include <cerrno>
#include <exception>
#include <functional>
#include <string>

#include <grp.h>
#include <sys/types.h>
#include <unistd.h>

// The superuser may write to any folder and open any device, so a test of
// what an ordinary user may not do runs as that user, in a child process.

// The user a superuser's child becomes: nobody (its uid and its gid).
constexpr uid_t OrdinaryUserId = 65534;

// Makes this process an ordinary user: the superuser becomes nobody (uid and
// gid OrdinaryUserId, no supplementary groups); anyone else stays the user
// it is. False when it could not.
inline bool BecomeOrdinaryUser()
{
    return ::geteuid() != 0 ||
           (::setgroups(0, nullptr) == 0 && ::setgid(OrdinaryUserId) == 0 && ::setuid(OrdinaryUserId) == 0);
}

// Runs work in a child process as an ordinary user (see BecomeOrdinaryUser)
// and returns the text that work returned, or a text in <angle brackets>
// that tells what went wrong.
inline std::string RunAsOrdinaryUser(const std::function<std::string()>& work)
{
    int fds[2];
    if (pipe(fds) != 0)
        return "<pipe failed>";
    const pid_t child = StartChild([&] {
        close(fds[0]);
        std::string result;
        if (!BecomeOrdinaryUser()) {
            result = "<cannot become an ordinary user>";
        } else {
            try {
                result = work();
            } catch (const std::exception& e) {
                result = std::string("<exception: ") + e.what() + ">";
            } catch (...) {
                result = "<exception>";
            }
        }
        const char* p = result.data();
        std::size_t left = result.size();
        while (left > 0) {
            const ssize_t n = write(fds[1], p, left);
            if (n <= 0 && errno != EINTR)
                break;
            if (n > 0) {
                p += n;
                left -= static_cast<std::size_t>(n);
            }
        }
        return 0;
    });
    close(fds[1]);
    if (child < 0) {
        close(fds[0]);
        return "<fork failed>";
    }
    // Read while the child writes: a long text would fill the pipe and
    // stop it before it ends.
    std::string result;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n > 0)
            result.append(buffer, static_cast<std::size_t>(n));
        else if (n == 0 || errno != EINTR)
            break;
    }
    close(fds[0]);
    if (WaitForChild(child) != 0)
        return "<child failed>";
    return result;
}
