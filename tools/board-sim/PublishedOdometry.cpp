#include "tools/board-sim/PublishedOdometry.h"

#include <cmath>
#include <numbers>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace boardsim {

namespace {

// Enough for a few seconds of rows; the rest is read at the next poll.
constexpr std::size_t kReadLimit = 64 * 1024;
// A line longer than any row is no row: it is dropped rather than kept growing.
constexpr std::size_t kLongestRow = 4096;

} // namespace

PublishedOdometry::PublishedOdometry(std::string path) : path_(std::move(path))
{
}

PublishedOdometry::~PublishedOdometry()
{
    if (fd_ >= 0)
        ::close(fd_);
}

void PublishedOdometry::Restart()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    offset_ = 0;
    partial_.clear();
    last_.reset();
    turned_ = 0.0;
}

bool PublishedOdometry::Poll()
{
    const std::optional<motor::OdometryRecord> before = last_;
    struct stat named {};
    if (::stat(path_.c_str(), &named) != 0) {
        // Gone (a console about to make it anew): keep what was read.
        return false;
    }
    if (fd_ >= 0 && (named.st_dev != device_ || named.st_ino != inode_))
        Restart();
    if (fd_ < 0) {
        fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd_ < 0)
            return false;
        struct stat opened {};
        if (::fstat(fd_, &opened) != 0) {
            Restart();
            return false;
        }
        device_ = opened.st_dev;
        inode_ = opened.st_ino;
    }
    // Cut short in place (someone emptied it): from the start again.
    if (S_ISREG(named.st_mode) && named.st_size < offset_) {
        const bool had = last_.has_value();
        Restart();
        return had;
    }
    char buffer[kReadLimit];
    const ssize_t n = ::pread(fd_, buffer, sizeof buffer, offset_);
    if (n <= 0)
        return false;
    offset_ += n;
    partial_.append(buffer, static_cast<std::size_t>(n));
    std::size_t begin = 0;
    for (std::size_t end; (end = partial_.find('\n', begin)) != std::string::npos; begin = end + 1)
        if (const auto record = motor::ParseOdometryRecord(std::string_view(partial_).substr(begin, end - begin)))
            Take(*record);
    partial_.erase(0, begin);
    if (partial_.size() > kLongestRow)
        partial_.clear();
    if (before.has_value() != last_.has_value())
        return true;
    return last_ && (last_->X != before->X || last_->Y != before->Y || last_->Heading != before->Heading ||
                     last_->Tick != before->Tick);
}

void PublishedOdometry::Take(const motor::OdometryRecord& record)
{
    if (record.Event == motor::OdometryEvent::Start) {
        // A log begun again within the same file: a new drive.
        turned_ = 0.0;
    } else if (last_ && record.Event == motor::OdometryEvent::Step) {
        // Each step turns by less than a half turn (0.1 s at any speed a
        // chassis turns), so the short way round is the way it went.
        turned_ += std::remainder(record.Heading - last_->Heading, 2 * std::numbers::pi);
    }
    last_ = record;
}

} // namespace boardsim
