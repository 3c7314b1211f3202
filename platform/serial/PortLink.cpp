/*
 * Reads the symbolic links that name COM ports and puts new ones in place. ReplacePortLink creates
 * no folder, so MakePortLinkFolder has to succeed first where the folder may not exist yet.
 */
#include "platform/serial/PortLink.h"

#include "platform/settings/ConfigFolder.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <unistd.h>

namespace platform {

namespace fs = std::filesystem;

std::string ReadPortLink(const std::string& Link)
{
    std::error_code error;
    const fs::path target = fs::read_symlink(Link, error);
    return error ? std::string() : target.string();
}

std::string MakePortLinkFolder(const std::string& Link, bool ForEveryUser)
{
    const std::string folder = fs::path(Link).parent_path().string();
    if (const int error = MakeFolders(folder, ForEveryUser ? 0755 : 0700))
        return "cannot create " + folder + ": " + std::strerror(error);
    return {};
}

std::string ReplacePortLink(const std::string& Link, const std::string& Target)
{
    const fs::path link(Link);
    // In the link's own folder, as rename() replaces atomically only within one file system.
    // Process 812 replacing COM3 uses .COM3.812, so two processes never share the name.
    const fs::path temporary = link.parent_path() / ("." + link.filename().string() + "." + std::to_string(::getpid()));
    ::unlink(temporary.c_str());
    if (::symlink(Target.c_str(), temporary.c_str()) != 0)
        return "cannot create " + temporary.string() + ": " + std::strerror(errno);
    if (::rename(temporary.c_str(), link.c_str()) != 0) {
        // Kept before unlink(), which may overwrite errno.
        const int error = errno;
        ::unlink(temporary.c_str());
        return "cannot replace " + Link + ": " + std::strerror(error);
    }
    return {};
}

} // namespace platform
