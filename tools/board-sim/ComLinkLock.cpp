#include "tools/board-sim/ComLinkLock.h"

#include "platform/serial/SimulatorLink.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace boardsim {

namespace {

[[noreturn]] void Fail(const std::string& what, int error)
{
    throw std::runtime_error(what + ": " + std::strerror(error));
}

// The process number the holder wrote into the file; empty when unreadable.
std::string HolderOf(int fd)
{
    char buffer[64] = {};
    const ssize_t n = pread(fd, buffer, sizeof buffer - 1, 0);
    return platform::SimulatorLockHolder(std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0));
}

} // namespace

ComLinkLock::ComLinkLock(const std::filesystem::path& linkPath)
    : path_(platform::SimulatorLockPath(linkPath.string()))
{
    // The holder removes the file when it ends. Whoever opened the old file
    // just before that holds a lock on a file that no longer has a name, so
    // a lock counts only when the name still leads to the locked file.
    for (;;) {
        const int fd = open(path_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0)
            Fail("cannot create " + path_.string(), errno);
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            const std::string holder = HolderOf(fd);
            close(fd);
            if (error != EWOULDBLOCK)
                Fail("cannot lock " + path_.string(), error);
            throw std::runtime_error(linkPath.string() + " is served by another board-sim that is still running" +
                                     (holder.empty() ? std::string() : " (process " + holder + ")") +
                                     "; stop it first or use another COM number");
        }
        struct stat locked{};
        struct stat named{};
        if (fstat(fd, &locked) == 0 && stat(path_.c_str(), &named) == 0 && locked.st_dev == named.st_dev &&
            locked.st_ino == named.st_ino) {
            fd_ = fd;
            break;
        }
        close(fd);
    }
    // Only for the message a second simulator gives: the lock itself is what
    // counts, and it works without the number too.
    const std::string pid = std::to_string(getpid());
    [[maybe_unused]] const bool noted =
        ftruncate(fd_, 0) == 0 && pwrite(fd_, pid.data(), pid.size(), 0) == static_cast<ssize_t>(pid.size());
}

void ComLinkLock::Record(const std::filesystem::path& target)
{
    const std::string text = platform::SimulatorLockText(getpid(), target.string());
    [[maybe_unused]] const bool noted =
        ftruncate(fd_, 0) == 0 && pwrite(fd_, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size());
}

ComLinkLock::~ComLinkLock()
{
    unlink(path_.c_str());
    close(fd_);
}

} // namespace boardsim
