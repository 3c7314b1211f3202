#pragma once

#include <chrono>
#include <string>

namespace platform {

// Serialises the read-modify-write of one settings file among the processes
// that write it (two consoles started together, a console and the demo on
// one calibration file): an flock() on a hidden ".<name>.lock" file beside
// the file (beside the file its links lead to). The kernel lets go of it when
// its holder dies, however that happens. The lock file stays: removing it
// would let a second writer lock a new file while the first still holds the
// old one.
//
// Each attempt waits at most LongestWait. A lock that another process keeps
// (a stuck or stopped program) costs one such wait per lock file, never one
// per write: once a wait for a file has run out, the later writes of that
// file try once and give up, until one of them gets the lock (the holder let
// go), after which a wait is whole again. A refused attempt refuses that
// write alone. Every quit signal (QuitSignalReader::QuitNumbers, held
// pending by a program that reads them from a descriptor, or already read
// by its loop: QuitSignalReader::QuitRead) ends a wait at once, and every
// later wait of the run too, so a program told to quit never waits for a
// lock. Where no
// lock file can be made (a folder the user may not write, which no
// replacement could be written to anyway; a link planted in its place, which
// is not followed) the lock is Unavailable and the writer goes on without it.
class FileLock {
public:
    enum class Result { Held, Busy, Interrupted, Unavailable };

    // Far longer than any write of the largest file the accessors read takes
    // (well under a second); short enough that a start does not seem to hang.
    static constexpr std::chrono::milliseconds LongestWait{2000};

    explicit FileLock(const std::string& FileName);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    bool Held() const { return fd_ >= 0; }
    Result Outcome() const { return result_; }

    // Why a write must not go on: "" when it may (Held or Unavailable), else
    // a sentence naming the lock file.
    std::string Refusal() const;

    // The lock file of FileName.
    static std::string LockFileOf(const std::string& FileName);

private:
    int fd_ = -1;
    Result result_ = Result::Unavailable;
    std::string path_;
};

} // namespace platform
