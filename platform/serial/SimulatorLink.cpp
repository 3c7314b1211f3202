#include "platform/serial/SimulatorLink.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include <dirent.h>
#include <sys/sysmacros.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

std::string LineOf(const std::string& text, int index)
{
    std::size_t begin = 0;
    for (int i = 0; i < index; ++i) {
        begin = text.find('\n', begin);
        if (begin == std::string::npos)
            return {};
        ++begin;
    }
    const std::size_t end = text.find('\n', begin);
    return text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

// Where link leads is a pseudo-terminal's terminal end.
bool IsPseudoTerminalPath(const std::string& link)
{
    char resolved[PATH_MAX];
    return ::realpath(link.c_str(), resolved) && std::string(resolved).rfind("/dev/pts/", 0) == 0;
}

} // namespace

std::string SimulatorLockPath(const std::string& link)
{
    const std::size_t slash = link.rfind('/');
    if (slash == std::string::npos)
        return "." + link + ".lock";
    return link.substr(0, slash + 1) + "." + link.substr(slash + 1) + ".lock";
}

std::string SimulatorLockText(pid_t holder, const std::string& target)
{
    return std::to_string(holder) + "\n" + target + "\n";
}

std::string SimulatorLockHolder(const std::string& text)
{
    const std::string pid = LineOf(text, 0);
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos)
        return {};
    return pid;
}

bool IsSessionTerminal(const std::string& path)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode))
        return false;
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return false;
    bool found = false;
    while (const dirent* e = ::readdir(proc)) {
        if (e->d_name[0] < '1' || e->d_name[0] > '9')
            continue;
        const int fd = ::openat(::dirfd(proc), (std::string(e->d_name) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        char buffer[1024];
        const ssize_t got = ::read(fd, buffer, sizeof buffer - 1);
        ::close(fd);
        if (got <= 0)
            continue;
        // "pid (comm) state ppid pgrp session tty_nr ...": the name may hold
        // blanks and parentheses, so the fields are counted from its end.
        const std::string text(buffer, static_cast<std::size_t>(got));
        const std::size_t close = text.rfind(')');
        if (close == std::string::npos)
            continue;
        unsigned long long ttyNumber = 0;
        char state = 0;
        long ppid = 0, group = 0, session = 0;
        if (std::sscanf(text.c_str() + close + 1, " %c %ld %ld %ld %llu", &state, &ppid, &group, &session,
                        &ttyNumber) != 5 ||
            ttyNumber == 0)
            continue;
        // The kernel's old encoding: minor bits 0 to 7 and 20 to 31, major 8 to 19.
        const unsigned ttyMajor = static_cast<unsigned>((ttyNumber >> 8) & 0xfff);
        const unsigned ttyMinor = static_cast<unsigned>((ttyNumber & 0xff) | ((ttyNumber >> 12) & 0xfff00));
        if (ttyMajor == major(st.st_rdev) && ttyMinor == minor(st.st_rdev)) {
            found = true;
            break;
        }
    }
    ::closedir(proc);
    return found;
}

bool IsStaleSimulatorLink(const std::string& link)
{
    struct stat st;
    if (::lstat(link.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
        return false;
    std::string target(PATH_MAX, '\0');
    const ssize_t n = ::readlink(link.c_str(), target.data(), target.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= target.size())
        return false;
    target.resize(static_cast<std::size_t>(n));

    // Whatever the lock file says or whether it is there at all (a clean-up
    // of dotfiles may have taken it): a pseudo-terminal that a session has
    // as its terminal is a shell's or a program's now, never a board's.
    if (IsPseudoTerminalPath(link) && IsSessionTerminal(link))
        return true;

    const int fd = ::open(SimulatorLockPath(link).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool stale = false;
    char buffer[PATH_MAX + 32];
    const ssize_t got = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? ::pread(fd, buffer, sizeof buffer, 0) : -1;
    if (got > 0 && LineOf(std::string(buffer, static_cast<std::size_t>(got)), 1) == target) {
        // A shared lock for a moment: taken only when no simulator holds
        // its exclusive one.
        stale = ::flock(fd, LOCK_SH | LOCK_NB) == 0;
    }
    ::close(fd);
    return stale;
}

} // namespace platform
