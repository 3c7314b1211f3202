#pragma once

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
// Advisory and best effort: where no lock file can be made (a folder the
// user may not write, which no replacement could be written to anyway) or a
// holder keeps it for longer than any write takes, the write goes on
// without it rather than fail or hang.
class FileLock {
public:
    explicit FileLock(const std::string& FileName);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    bool Held() const { return fd_ >= 0; }

    // The lock file of FileName.
    static std::string LockFileOf(const std::string& FileName);

private:
    int fd_ = -1;
};

} // namespace platform
