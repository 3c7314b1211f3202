#include "tools/board-sim/ComLink.h"

#include "platform/serial/LinuxSerialDevice.h"
#include "platform/serial/PortLink.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

namespace boardsim {

namespace fs = std::filesystem;

namespace {

// A link we may replace, once we hold its lock (so no simulator still
// serves it): one whose device is gone, or one into the pseudo-terminals,
// which only ever live as long as the program that made them (an earlier run
// killed before it could clean up). A link to anything else (a USB adapter,
// typically) is the user's own setting.
bool IsLeftover(const fs::path& link)
{
    const std::string target = platform::ReadPortLink(link);
    struct stat st{};
    if (stat(link.c_str(), &st) != 0 && errno == ENOENT)
        return true;
    return target.starts_with("/dev/pts/");
}

[[noreturn]] void Fail(const std::string& what, int error)
{
    throw std::runtime_error(what + ": " + std::strerror(error));
}

} // namespace

fs::path ComLinkPath(int comNumber)
{
    // Published by the very rule by which the console's serial layer finds
    // COM n, so the two cannot disagree.
    const std::string path = platform::SerialPortLinkPath(comNumber);
    if (path.empty())
        throw std::runtime_error("cannot tell where COM links go: neither XDG_CONFIG_HOME nor HOME is set to an "
                                 "absolute folder");
    return path;
}

ComLink::ComLink(fs::path linkPath, fs::path target) : linkPath_(std::move(linkPath)), target_(std::move(target))
{
    if (const std::string failure = platform::MakePortLinkFolder(linkPath_); !failure.empty())
        throw std::runtime_error(failure);
    lock_.emplace(linkPath_);
    // Noted before the link exists, so that no moment shows a link of this
    // simulator's that its lock does not name.
    lock_->Record(target_);

    struct stat st{};
    if (lstat(linkPath_.c_str(), &st) == 0) {
        if (!S_ISLNK(st.st_mode))
            throw std::runtime_error(linkPath_.string() + " exists and is not a link; not replacing it");
        if (!IsLeftover(linkPath_))
            throw std::runtime_error(linkPath_.string() + " already links to " + platform::ReadPortLink(linkPath_) +
                                     "; not replacing it");
        if (const std::string failure = platform::ReplacePortLink(linkPath_, target_); !failure.empty())
            throw std::runtime_error(failure);
        return;
    }
    if (errno != ENOENT)
        Fail("cannot look at " + linkPath_.string(), errno);
    if (symlink(target_.c_str(), linkPath_.c_str()) != 0)
        Fail("cannot create " + linkPath_.string(), errno);
}

ComLink::~ComLink()
{
    if (platform::ReadPortLink(linkPath_) == target_.string())
        unlink(linkPath_.c_str());
}

} // namespace boardsim
