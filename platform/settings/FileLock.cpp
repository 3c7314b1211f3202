#include "platform/settings/FileLock.h"

#include "platform/QuitSignalReader.h"
#include "platform/settings/AtomicFile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <mutex>
#include <set>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr auto kRetry = std::chrono::milliseconds(5);

// Lock files whose wait ran out in this run: their holder is stuck.
std::mutex stuckMutex;
std::set<std::string> stuck;
// A quit signal came during a wait: the program is ending.
std::atomic<bool> quitting{false};

// A quit signal that waits to be read. Programs that take the signals from a
// descriptor keep them blocked, so they stay pending until read; where they
// are not blocked, the signal has ended the process before this could look.
bool QuitSignalPending()
{
    sigset_t pending;
    if (::sigpending(&pending) != 0)
        return false;
    const std::vector<int>& quits = QuitSignalReader::QuitNumbers();
    return std::any_of(quits.begin(), quits.end(), [&](int s) { return sigismember(&pending, s) == 1; });
}

bool KnownStuck(const std::string& path)
{
    const std::lock_guard<std::mutex> guard(stuckMutex);
    return stuck.count(path) > 0;
}

void MarkStuck(const std::string& path)
{
    const std::lock_guard<std::mutex> guard(stuckMutex);
    stuck.insert(path);
}

} // namespace

std::string FileLock::LockFileOf(const std::string& FileName)
{
    const std::string target = AtomicFile::Target(FileName);
    const std::size_t slash = target.rfind('/');
    if (slash == std::string::npos)
        return "." + target + ".lock";
    return target.substr(0, slash + 1) + "." + target.substr(slash + 1) + ".lock";
}

FileLock::FileLock(const std::string& FileName) : path_(LockFileOf(FileName))
{
    // Not through a link, never blocking on whatever else might sit there.
    int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return;
    }
    const bool mayWait = !quitting && !QuitSignalReader::QuitRead() && !KnownStuck(path_);
    const auto until = std::chrono::steady_clock::now() + LongestWait;
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR) {
            ::close(fd);
            return;
        }
        if (quitting || QuitSignalReader::QuitRead() || QuitSignalPending()) {
            quitting = true;
            result_ = Result::Interrupted;
            ::close(fd);
            return;
        }
        if (!mayWait || std::chrono::steady_clock::now() >= until) {
            MarkStuck(path_);
            result_ = Result::Busy;
            ::close(fd);
            return;
        }
        std::this_thread::sleep_for(kRetry);
    }
    // The holder let go: the next time it holds the lock for a moment is
    // worth a whole wait again.
    if (!mayWait) {
        const std::lock_guard<std::mutex> guard(stuckMutex);
        stuck.erase(path_);
    }
    fd_ = fd;
    result_ = Result::Held;
}

FileLock::~FileLock()
{
    if (fd_ >= 0)
        ::close(fd_);
}

std::string FileLock::Refusal() const
{
    switch (result_) {
    case Result::Busy:
        return "another program keeps its lock " + path_ + " (waited " + std::to_string(LongestWait.count()) +
               " ms once; a stuck or stopped program holds it)";
    case Result::Interrupted:
        return "a quit signal came while it waited for its lock " + path_;
    case Result::Held:
    case Result::Unavailable:
        break;
    }
    return {};
}

} // namespace platform
