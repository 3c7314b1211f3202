#include "tools/board-sim/ComLink.h"

#include "platform/serial/LinuxSerialDevice.h"
#include "platform/settings/ConfigFolder.h"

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

std::string readLink(const fs::path& path)
{
    std::error_code error;
    const fs::path target = fs::read_symlink(path, error);
    return error ? std::string() : target.string();
}

// A link we may replace, once we hold its lock (so no simulator still
// serves it): one whose device is gone, or one into the pseudo-terminals,
// which only ever live as long as the program that made them (an earlier run
// killed before it could clean up). A link to anything else (a USB adapter,
// typically) is the user's own setting.
bool isLeftover(const fs::path& link)
{
    const std::string target = readLink(link);
    struct stat st{};
    if (stat(link.c_str(), &st) != 0 && errno == ENOENT)
        return true;
    return target.starts_with("/dev/pts/");
}

[[noreturn]] void fail(const std::string& what, int error)
{
    throw std::runtime_error(what + ": " + std::strerror(error));
}

} // namespace

fs::path comLinkPath(int comNumber)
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
    if (const int error = platform::MakePrivateFolders(linkPath_.parent_path().string()))
        throw std::runtime_error("cannot create " + linkPath_.parent_path().string() + ": " + std::strerror(error));
    lock_.emplace(linkPath_);
    // Noted before the link exists, so that no moment shows a link of this
    // simulator's that its lock does not name.
    lock_->Record(target_);

    struct stat st{};
    if (lstat(linkPath_.c_str(), &st) == 0) {
        if (!S_ISLNK(st.st_mode))
            throw std::runtime_error(linkPath_.string() + " exists and is not a link; not replacing it");
        if (!isLeftover(linkPath_))
            throw std::runtime_error(linkPath_.string() + " already links to " + readLink(linkPath_) +
                                     "; not replacing it");
        // Made beside it and renamed over it, so the name never goes missing
        // for a console that looks at the wrong moment.
        const fs::path temporary =
            linkPath_.parent_path() / ("." + linkPath_.filename().string() + "." + std::to_string(getpid()));
        unlink(temporary.c_str());
        if (symlink(target_.c_str(), temporary.c_str()) != 0)
            fail("cannot create " + temporary.string(), errno);
        if (rename(temporary.c_str(), linkPath_.c_str()) != 0) {
            const int renameError = errno;
            unlink(temporary.c_str());
            fail("cannot replace " + linkPath_.string(), renameError);
        }
        return;
    }
    if (errno != ENOENT)
        fail("cannot look at " + linkPath_.string(), errno);
    if (symlink(target_.c_str(), linkPath_.c_str()) != 0)
        fail("cannot create " + linkPath_.string(), errno);
}

ComLink::~ComLink()
{
    if (readLink(linkPath_) == target_.string())
        unlink(linkPath_.c_str());
}

} // namespace boardsim
