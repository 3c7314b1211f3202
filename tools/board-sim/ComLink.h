#pragma once

#include "tools/board-sim/ComLinkLock.h"

#include <filesystem>
#include <optional>

namespace boardsim {

// The link by which the console's serial layer finds COM port n, by that
// layer's own rule: $XDG_CONFIG_HOME/Vandermolt/ports/COM<n>,
// XDG_CONFIG_HOME defaulting to $HOME/.config. Throws std::runtime_error
// when neither names a folder.
std::filesystem::path ComLinkPath(int comNumber);

// Publishes a device under a COM name as a symbolic link and takes it away
// again, holding the link's lock meanwhile. Folders are created as needed.
// The constructor throws std::runtime_error rather than take over a link
// that another simulator still serves or destroy something that is not a
// leftover.
class ComLink {
public:
    ComLink(std::filesystem::path linkPath, std::filesystem::path target);
    // Removes the link, but only while it still points where this one put it.
    ~ComLink();

    ComLink(const ComLink&) = delete;
    ComLink& operator=(const ComLink&) = delete;

    const std::filesystem::path& LinkPath() const { return linkPath_; }
    const std::filesystem::path& Target() const { return target_; }

private:
    std::filesystem::path linkPath_;
    std::filesystem::path target_;
    std::optional<ComLinkLock> lock_;  // let go of after the link is removed
};

} // namespace boardsim
