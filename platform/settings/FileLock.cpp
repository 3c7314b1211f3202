#include "platform/settings/FileLock.h"

#include "platform/settings/AtomicFile.h"

#include <cerrno>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// A write of the largest file the accessors read takes well under a second;
// a holder that keeps the lock for longer is stuck or hostile.
constexpr auto kLongestWait = std::chrono::seconds(10);
constexpr auto kRetry = std::chrono::milliseconds(5);

} // namespace

std::string FileLock::LockFileOf(const std::string& FileName)
{
    const std::string target = AtomicFile::Target(FileName);
    const std::size_t slash = target.rfind('/');
    if (slash == std::string::npos)
        return "." + target + ".lock";
    return target.substr(0, slash + 1) + "." + target.substr(slash + 1) + ".lock";
}

FileLock::FileLock(const std::string& FileName)
{
    const std::string path = LockFileOf(FileName);
    // Not through a link, never blocking on whatever else might sit there.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return;
    }
    const auto until = std::chrono::steady_clock::now() + kLongestWait;
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= until) {
            ::close(fd);
            return;
        }
        std::this_thread::sleep_for(kRetry);
    }
    fd_ = fd;
}

FileLock::~FileLock()
{
    if (fd_ >= 0)
        ::close(fd_);
}

} // namespace platform
