#include "platform/serial/SimulatorLink.h"

#include <cerrno>
#include <climits>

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
