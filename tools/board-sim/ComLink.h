#pragma once

#include <filesystem>

namespace boardsim {

// The link by which the console's serial layer finds COM port n:
// $XDG_CONFIG_HOME/Vandermolt/ports/COM<n>, XDG_CONFIG_HOME defaulting to
// ~/.config. Throws std::runtime_error when no home folder is known.
std::filesystem::path comLinkPath(int comNumber);

// Publishes a device under a COM name as a symbolic link and takes it away
// again. Folders are created as needed. The constructor throws
// std::runtime_error rather than destroy something that is not a leftover.
class ComLink {
public:
    ComLink(std::filesystem::path linkPath, std::filesystem::path target);
    // Removes the link, but only while it still points where this one put it.
    ~ComLink();

    ComLink(const ComLink&) = delete;
    ComLink& operator=(const ComLink&) = delete;

    const std::filesystem::path& linkPath() const { return linkPath_; }
    const std::filesystem::path& target() const { return target_; }

private:
    std::filesystem::path linkPath_;
    std::filesystem::path target_;
};

} // namespace boardsim
