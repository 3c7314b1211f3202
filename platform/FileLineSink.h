#pragma once

#include "platform/LineSink.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace platform {

// Lines appended to a file by a thread of its own, so that a slow disk, a
// network folder or a reader that holds the file up never delays the
// writer's caller: Write only queues. A queue that has grown past
// MaxQueued lines (a disk stalled for minutes) drops further lines and
// counts them; the file then says how many were lost.
//
// The file is made anew (a file of that name is replaced, not truncated in
// place), so that a reader following the name sees a new file and starts
// over instead of reading on from the old one's length. Throws
// std::runtime_error when it cannot be made. The destructor writes what is
// queued and closes it.
class FileLineSink final : public LineSink {
public:
    static constexpr std::size_t MaxQueued = 100000;

    explicit FileLineSink(const std::string& Path);
    ~FileLineSink() override;
    FileLineSink(const FileLineSink&) = delete;
    FileLineSink& operator=(const FileLineSink&) = delete;

    void Write(std::string Line) override;

    // Lines dropped because the queue was full, and lines the file refused.
    std::uint64_t Dropped() const;
    std::uint64_t Failed() const;

private:
    void Run();

    int fd_ = -1;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::string> queue_;
    bool stopping_ = false;
    std::uint64_t dropped_ = 0;
    std::uint64_t reportedDropped_ = 0;
    std::uint64_t failed_ = 0;
    std::thread thread_;
};

} // namespace platform
