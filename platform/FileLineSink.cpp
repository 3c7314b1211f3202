#include "platform/FileLineSink.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

bool WriteAll(int Fd, const std::string& Text)
{
    std::size_t done = 0;
    while (done < Text.size()) {
        const ssize_t n = ::write(Fd, Text.data() + done, Text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

FileLineSink::FileLineSink(const std::string& Path)
{
    // A regular file of that name goes first: the new one is another file,
    // which a follower of the name can tell from the old. Anything else (a
    // pipe, a terminal) is written to as it is.
    struct stat existing {};
    if (::lstat(Path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode))
        ::unlink(Path.c_str());
    fd_ = ::open(Path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd_ < 0)
        throw std::runtime_error("cannot write " + Path + ": " + std::strerror(errno));
    thread_ = std::thread([this] { Run(); });
}

FileLineSink::~FileLineSink()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
    ::close(fd_);
}

void FileLineSink::Write(std::string Line)
{
    {
        std::lock_guard lock(mutex_);
        if (queue_.size() >= MaxQueued) {
            ++dropped_;
            return;
        }
        queue_.push_back(std::move(Line));
    }
    wake_.notify_one();
}

std::uint64_t FileLineSink::Dropped() const
{
    std::lock_guard lock(mutex_);
    return dropped_;
}

std::uint64_t FileLineSink::Failed() const
{
    std::lock_guard lock(mutex_);
    return failed_;
}

void FileLineSink::Run()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (queue_.empty() && stopping_)
            return;
        std::deque<std::string> batch;
        batch.swap(queue_);
        std::string gap;
        if (dropped_ > reportedDropped_) {
            gap = "# " + std::to_string(dropped_ - reportedDropped_) + " lines lost: the file could not keep up\n";
            reportedDropped_ = dropped_;
        }
        lock.unlock();
        // The lost lines came after the ones queued before them.
        std::string text;
        for (const std::string& line : batch)
            text += line;
        text += gap;
        const bool written = WriteAll(fd_, text);
        lock.lock();
        if (!written)
            failed_ += batch.size();
    }
}

} // namespace platform
