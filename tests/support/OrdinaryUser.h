#pragma once

#include <cerrno>
#include <exception>
#include <functional>
#include <string>

#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs work in a child process as a user without the superuser's rights and
// returns the text that work returned. The superuser may write to any folder
// and open any device, so a test of what an ordinary user may not do runs as
// that user: when the tests run as root, the child becomes nobody (uid and
// gid 65534, no supplementary groups); otherwise it stays the user it is.
// The child reports only through the returned text; it never touches the
// test framework and ends without running the parent's destructors.
inline std::string RunAsOrdinaryUser(const std::function<std::string()>& work)
{
    int fds[2];
    if (pipe(fds) != 0)
        return "<pipe failed>";
    const pid_t child = fork();
    if (child < 0) {
        close(fds[0]);
        close(fds[1]);
        return "<fork failed>";
    }
    if (child == 0) {
        close(fds[0]);
        std::string result;
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) {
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
        _exit(0);
    }
    close(fds[1]);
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
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "<child failed>";
    return result;
}
