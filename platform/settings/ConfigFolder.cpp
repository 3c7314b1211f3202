#include "platform/settings/ConfigFolder.h"

#include <cerrno>
#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <iterator>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// The root folder, however it is spelt ("/", "//", "/./"): no one's own.
bool RootFolder(const char* folder)
{
    return std::filesystem::path(folder).lexically_normal() == "/";
}

// Whether Folder lies in the user's HOME and that HOME is not there. A home
// is the system's to make, with its owner and rights: a service account's
// HOME=/nonexistent, or an account whose home was never made, must not get
// one made at the first save (a folder at / by the superuser's run).
bool HomeMissingUnder(const std::string& Folder)
{
    namespace fs = std::filesystem;
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/' || RootFolder(home))
        return false;
    const fs::path base = fs::path(home).lexically_normal();
    const fs::path folder = fs::path(Folder).lexically_normal();
    const auto [inBase, inFolder] = std::ranges::mismatch(base, folder);
    if (inBase != base.end() && !(std::next(inBase) == base.end() && inBase->empty()))
        return false;
    struct stat st;
    return ::stat(home, &st) != 0;
}

} // namespace

std::string UserConfigFolder(const char* xdgConfigHome, const char* home)
{
    std::string base;
    if (xdgConfigHome && xdgConfigHome[0] == '/' && !RootFolder(xdgConfigHome))
        base = xdgConfigHome;
    else if (xdgConfigHome && xdgConfigHome[0] == '/')
        return {};
    else if (home && home[0] == '/' && !RootFolder(home))
        base = std::string(home) + "/.config";
    else
        return {};
    return base + "/Vandermolt";
}

std::string NoConfigFolderReason(const char* xdgConfigHome, const char* home)
{
    const std::string xdg = xdgConfigHome ? xdgConfigHome : "";
    std::string why = "no configuration folder: ";
    if (!xdg.empty() && xdg[0] == '/' && RootFolder(xdgConfigHome))
        return why + "XDG_CONFIG_HOME is the root folder (" + xdg + "), no user's own";
    if (!xdg.empty())
        why += "XDG_CONFIG_HOME (" + xdg + ") is not an absolute folder and ";
    if (home && home[0] == '/' && RootFolder(home))
        return why + "HOME is the root folder (" + home + "), no user's own";
    if (!home)
        return why + "HOME is not set";
    if (!home[0])
        return why + "HOME is empty";
    return why + "HOME (" + home + ") is not an absolute folder";
}

std::string NoConfigFolderReason()
{
    return NoConfigFolderReason(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
}

std::string UserConfigFolder()
{
    return UserConfigFolder(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
}

int MakePrivateFolders(const std::string& Folder)
{
    return MakeFolders(Folder, 0700);
}

int MakeFolders(const std::string& Folder, mode_t Mode)
{
    if (HomeMissingUnder(Folder))
        return ENOENT;
    for (std::size_t slash = Folder.find('/', 1);; slash = Folder.find('/', slash + 1)) {
        const std::string folder = Folder.substr(0, slash);
        if (!folder.empty() && folder.back() != '/') {
            // mkdir() takes the umask's bits away and never adds any: the
            // new folder is never wider than Mode, and chmod() then gives it
            // back what a strict umask took.
            if (::mkdir(folder.c_str(), Mode) == 0) {
                if (::chmod(folder.c_str(), Mode) != 0)
                    return errno;
            } else if (errno != EEXIST) {
                return errno;
            }
        }
        if (slash == std::string::npos)
            return 0;
    }
}

bool InstalledFolder(const std::string& Folder)
{
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path given = fs::absolute(Folder.empty() ? "." : Folder, error).lexically_normal();
    const fs::path folder = fs::weakly_canonical(given, error);
    if (error || !fs::is_directory(folder, error))
        return false;
    // Both as named and where its links lead: /usr/bin reached from a
    // linked /bin, and /opt/x whose /opt (or x) is a link to another disk.
    for (const char* name : {"/usr", "/opt", "/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32"}) {
        const fs::path prefix(name);
        for (const fs::path* path : {&given, &folder})
            if (std::ranges::mismatch(prefix, *path).in1 == prefix.end())
                return true;
    }
    // access() asks for the real user's rights, as a program started by that
    // user needs them.
    return ::access(folder.c_str(), W_OK) != 0 && (errno == EACCES || errno == EROFS || errno == EPERM);
}

std::string FileBesideExecutable(const std::string& besideExecutable, const char* xdgConfigHome, const char* home)
{
    namespace fs = std::filesystem;
    const fs::path beside(besideExecutable);
    if (!beside.has_filename() || !InstalledFolder(beside.parent_path().string()))
        return besideExecutable;
    // Nowhere, rather than beside the program: a file the superuser left in
    // the system's folders would stand for every user's own.
    const std::string config = UserConfigFolder(xdgConfigHome, home);
    if (config.empty())
        return {};
    MakePrivateFolders(config);
    return (fs::path(config) / beside.filename()).string();
}

std::string SharedFileBesideExecutable(const std::string& besideExecutable)
{
    namespace fs = std::filesystem;
    const fs::path beside(besideExecutable);
    std::error_code error;
    if (!beside.has_filename() || !InstalledFolder(beside.parent_path().string()) ||
        !fs::is_regular_file(beside, error))
        return {};
    return besideExecutable;
}

std::string FileBesideExecutable(const std::string& besideExecutable)
{
    return FileBesideExecutable(besideExecutable, std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
}

} // namespace platform
