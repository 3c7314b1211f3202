#pragma once

#include <filesystem>

namespace boardsim {

// Held by the simulator that serves a COM link for as long as it runs, so a
// second one cannot take over a link that is still alive. An flock() on a
// hidden file beside the link (platform/serial/SimulatorLink): the kernel
// lets go of it when its holder dies, however that happens, so a link whose
// lock is free is a leftover.
class ComLinkLock {
public:
    // Throws std::runtime_error naming the holder when another simulator
    // holds the lock, or when the lock file cannot be made. The link's
    // folder must exist.
    explicit ComLinkLock(const std::filesystem::path& linkPath);
    // Removes the lock file while still holding it, then lets go.
    ~ComLinkLock();

    ComLinkLock(const ComLinkLock&) = delete;
    ComLinkLock& operator=(const ComLinkLock&) = delete;

    const std::filesystem::path& Path() const { return path_; }

    // Notes in the lock file where the link leads, which makes the link
    // recognisable as this simulator's: once this process is gone, the
    // console and kelmaris-ports treat it as stale.
    void Record(const std::filesystem::path& target);

private:
    std::filesystem::path path_;
    int fd_ = -1;
};

} // namespace boardsim
