#include "platform/settings/AtomicFile.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string NameOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Closes the descriptor and removes the temporary file unless released.
class TempFile {
public:
    TempFile() = default;
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile()
    {
        if (fd >= 0)
            ::close(fd);
        if (!path.empty())
            ::unlink(path.c_str());
    }

    int fd = -1;
    std::string path;
};

// The fallback for a folder that takes no new file (an installed program's
// folder, say, with a calibration file its owner made writable for all): the
// whole new text over the old from its start, then cut to length and
// flushed. A crash part way may leave a mixture, so it is said on standard
// error. Returns 0 or the errno of the step that failed.
int WriteInPlace(const std::string& target, const std::string& content)
{
    // Checked to be a regular file: nothing here may follow a link put in
    // its place since, or wait on a FIFO.
    const int fd = ::open(target.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno;
    // What was opened is looked at again: the file may have been swapped
    // for something else since it was checked.
    struct stat opened;
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        ::close(fd);
        return EINVAL;
    }
    const char* data = content.data();
    std::size_t left = content.size();
    int error = 0;
    while (left > 0 && error == 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0) {
            if (errno != EINTR)
                error = errno;
            continue;
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    if (error == 0 && ::ftruncate(fd, static_cast<off_t>(content.size())) != 0)
        error = errno;
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0)
        std::cerr << target << " was written in place, not atomically: its folder takes no temporary file"
                  << std::endl;
    return error;
}

// One more than the last temporary name tried by this process; with the
// process id it gives names that only a leftover of an earlier process with
// the same id can clash with, and O_EXCL steps over those.
std::atomic<unsigned> nextTemp{0};

AtomicFile::Stamp StampFrom(const struct stat& st)
{
    AtomicFile::Stamp s;
    s.exists = true;
    s.device = st.st_dev;
    s.inode = st.st_ino;
    s.size = st.st_size;
    s.modifiedSeconds = st.st_mtim.tv_sec;
    s.modifiedNanoseconds = st.st_mtim.tv_nsec;
    return s;
}

// Where FileName's symbolic links lead, link by link: the kernel's own limit
// on links in one path ends a loop too.
struct Resolved {
    std::string path;          // the last name reached
    int error = 0;             // ELOOP, ENOENT (dangling link), or lstat's error
    bool viaLink = false;      // at least one link was followed
    bool foreignLink = false;  // a link on the way belongs to another user
    uid_t linkOwner = 0;
    struct stat st {};         // path's own status, when it exists
    bool exists = false;
};

Resolved Resolve(const std::string& fileName)
{
    Resolved r;
    r.path = fileName;
    for (int depth = 0;; ++depth) {
        if (::lstat(r.path.c_str(), &r.st) != 0) {
            r.error = errno;
            // A link to nothing is no missing file: whatever was meant to
            // be there is not created in its place.
            return r;
        }
        if (!S_ISLNK(r.st.st_mode)) {
            r.exists = true;
            return r;
        }
        if (depth >= 40) {
            r.error = ELOOP;
            return r;
        }
        if (r.st.st_uid != ::geteuid()) {
            r.foreignLink = true;
            r.linkOwner = r.st.st_uid;
        }
        r.viaLink = true;
        std::string link(PATH_MAX, '\0');
        const ssize_t n = ::readlink(r.path.c_str(), link.data(), link.size());
        if (n <= 0 || static_cast<std::size_t>(n) >= link.size()) {
            r.error = n < 0 ? errno : ENAMETOOLONG;
            return r;
        }
        link.resize(static_cast<std::size_t>(n));
        r.path = link[0] == '/' ? link : FolderOf(r.path) + "/" + link;
    }
}

// A leftover temporary file of this file's: ".<name>.tmp-<pid>-<n>" of a
// process that no longer runs.
bool IsLeftover(const std::string& entry, const std::string& prefix)
{
    if (entry.compare(0, prefix.size(), prefix) != 0)
        return false;
    const std::string rest = entry.substr(prefix.size());
    const std::size_t dash = rest.find('-');
    if (dash == 0 || dash == std::string::npos || dash + 1 == rest.size() ||
        rest.find_first_not_of("0123456789-") != std::string::npos)
        return false;
    const long pid = std::strtol(rest.substr(0, dash).c_str(), nullptr, 10);
    if (pid <= 0 || pid == ::getpid())
        return false;
    // A process that runs, or one this process may not signal, still may
    // be writing its file.
    return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// Removes the leftovers of killed writers beside target: only regular files
// of this user, so that nothing else that happens to match goes.
void RemoveLeftovers(const std::string& folder, const std::string& name)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    const std::string prefix = "." + name + ".tmp-";
    while (const dirent* e = ::readdir(dir)) {
        if (!IsLeftover(e->d_name, prefix))
            continue;
        struct stat st;
        if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
            st.st_uid == ::geteuid())
            ::unlinkat(::dirfd(dir), e->d_name, 0);
    }
    ::closedir(dir);
}

} // namespace

AtomicFile::Stamp AtomicFile::StampOf(const std::string& FileName)
{
    struct stat st;
    return ::stat(FileName.c_str(), &st) == 0 ? StampFrom(st) : Stamp{};
}

AtomicFile::ReadResult AtomicFile::Read(const std::string& FileName, std::string& Content, Stamp* Version)
{
    Content.clear();
    if (Version)
        *Version = Stamp{};
    // The kind is known before anything is opened: a FIFO would block the
    // opening itself, a device could be endless or move a robot.
    const Resolved r = Resolve(FileName);
    if (r.error != 0)
        return r.error == ENOENT && !r.viaLink ? ReadResult::Missing : ReadResult::Failed;
    if (!S_ISREG(r.st.st_mode) || r.st.st_size > MaxSize)
        return ReadResult::Failed;
    // Whatever took the file's place since is not followed, nor waited for.
    const int fd = ::open(r.path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT && !r.viaLink ? ReadResult::Missing : ReadResult::Failed;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > MaxSize) {
        ::close(fd);
        return ReadResult::Failed;
    }
    if (Version)
        *Version = StampFrom(st);
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            Content.append(buffer, static_cast<std::size_t>(n));
            // A file that grows while it is read ends here all the same.
            if (static_cast<std::int64_t>(Content.size()) > MaxSize) {
                ::close(fd);
                Content.clear();
                return ReadResult::Failed;
            }
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            ::close(fd);
            Content.clear();
            return ReadResult::Failed;
        }
    }
    ::close(fd);
    return ReadResult::Ok;
}

std::string AtomicFile::WhyUnreadable(const std::string& FileName)
{
    const Resolved r = Resolve(FileName);
    if (r.error == ELOOP)
        return "it is a loop of links";
    if (r.error == ENOENT && r.viaLink)
        return "it is a link to " + r.path + ", which does not exist";
    if (r.error != 0)
        return std::strerror(r.error);
    if (!S_ISREG(r.st.st_mode))
        return "it is not a regular file";
    if (r.st.st_size > MaxSize)
        return "it is " + std::to_string(r.st.st_size) + " bytes, more than the " + std::to_string(MaxSize) +
               " bytes (16 MiB) the programs read";
    if (::faccessat(AT_FDCWD, r.path.c_str(), R_OK, AT_EACCESS) != 0)
        return std::strerror(errno);
    return "it could not be read";
}

std::string AtomicFile::Target(const std::string& FileName)
{
    return Resolve(FileName).path;
}

int AtomicFile::CheckReplaceable(const std::string& FileName, std::string& Target, std::string* Refusal)
{
    const Resolved r = Resolve(FileName);
    Target = r.path;
    int error = 0;
    std::string why;
    if (r.error == ENOENT && !r.viaLink) {
        return 0;  // a new file (or a missing folder, which the write reports)
    } else if (r.error == ENOENT) {
        error = ENOENT;
        why = "is a link to " + r.path + ", which does not exist";
    } else if (r.error == ELOOP) {
        error = ELOOP;
        why = "is a loop of links";
    } else if (r.error != 0) {
        error = r.error;
        why = std::string("cannot be reached (") + std::strerror(r.error) + ")";
    } else if (r.foreignLink) {
        error = EPERM;
        why = "is reached through a link of another user (uid " + std::to_string(r.linkOwner) + ")";
    } else if (!S_ISREG(r.st.st_mode)) {
        error = S_ISDIR(r.st.st_mode) ? EISDIR : EINVAL;
        why = r.viaLink ? "is a link to " + r.path + ", which is not a regular file" : "is not a regular file";
    } else if (r.st.st_uid != ::geteuid() &&
               !(::faccessat(AT_FDCWD, FolderOf(r.path).c_str(), W_OK, AT_EACCESS) != 0 &&
                 ::faccessat(AT_FDCWD, r.path.c_str(), W_OK, AT_EACCESS) == 0)) {
        // Written in place (a folder that takes no new file), the file would
        // stay its owner's: only a replacement crosses owners.
        error = EPERM;
        why = (r.viaLink ? "leads to " + r.path + ", which belongs" : std::string("belongs")) + " to another user (uid " +
              std::to_string(r.st.st_uid) + ")";
    } else {
        return 0;
    }
    std::cerr << FileName << " " << why << "; it is left as it is" << std::endl;
    if (Refusal)
        *Refusal = FileName + " " + why;
    return error;
}

namespace {

// Replace's steps; told is set when the refusal has been said already.
int ReplaceFile(const std::string& FileName, const std::string& Content, bool& told, std::string* refusal)
{
    std::string target;
    if (const int refused = AtomicFile::CheckReplaceable(FileName, target, refusal)) {
        told = true;
        return refused;
    }
    const std::string folder = FolderOf(target);

    // The folder's permission would let a new file take the name of one that
    // its user made read-only; that file stays as it is, as it would with a
    // write in place.
    if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0 && errno != ENOENT)
        return errno;

    RemoveLeftovers(folder, NameOf(target));

    TempFile temp;
    for (int attempt = 0; temp.fd < 0; ++attempt) {
        const std::string path = folder + "/." + NameOf(target) + ".tmp-" + std::to_string(::getpid()) + "-" +
                                 std::to_string(nextTemp++);
        // 0666: the umask decides, as for any new file.
        temp.fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        // Kept before anything else can change it: the reason told is this
        // one (a read-only folder's EACCES), not that of a later look.
        const int error = errno;
        if (temp.fd >= 0)
            temp.path = path;
        else if ((error == EACCES || error == EPERM) && ::access(target.c_str(), F_OK) == 0)
            return WriteInPlace(target, Content);
        else if (error != EEXIST || attempt >= 100)
            return error;
    }

    struct stat old;
    if (::lstat(target.c_str(), &old) == 0) {
        // The file keeps its group, as with a write in place (its owner is
        // this user already).
        if (::fchown(temp.fd, static_cast<uid_t>(-1), old.st_gid) != 0) {
        }
        if (::fchmod(temp.fd, old.st_mode & 07777) != 0)
            return errno;
    }

    const char* data = Content.data();
    std::size_t left = Content.size();
    while (left > 0) {
        const ssize_t n = ::write(temp.fd, data, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;  // ENOSPC, EFBIG (a file-size limit), EIO ...
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    if (::fsync(temp.fd) != 0)
        return errno;
    const int fd = temp.fd;
    temp.fd = -1;
    if (::close(fd) != 0)
        return errno;
    // Whatever took the file's place since the check is not replaced.
    struct stat now;
    if (::lstat(target.c_str(), &now) == 0 && (!S_ISREG(now.st_mode) || now.st_uid != ::geteuid()))
        return EINVAL;
    if (::rename(temp.path.c_str(), target.c_str()) != 0)
        return errno;
    temp.path.clear();

    // The new name is on the disk only once the folder is; a failure here
    // cannot be undone and the file is already whole, so it is not reported.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return 0;
}

} // namespace

int AtomicFile::Replace(const std::string& FileName, const std::string& Content, std::string* Refusal)
{
    std::string why;
    int error = 0;
    // What the programs cannot read back would lose every value in it at
    // the next start, and every later save with it.
    if (static_cast<std::int64_t>(Content.size()) > MaxSize) {
        error = EFBIG;
        why = "it would grow to " + std::to_string(Content.size()) + " bytes, past the " + std::to_string(MaxSize) +
              " bytes (16 MiB) the programs read";
    } else {
        bool told = false;
        error = ReplaceFile(FileName, Content, told, Refusal);
        if (error == 0 || told)
            return error;
        const std::string target = AtomicFile::Target(FileName);
        if ((error == EACCES || error == EPERM) && ::access(target.c_str(), F_OK) != 0)
            why = "its folder " + FolderOf(target) + " is read-only for you (" + std::strerror(error) + ")";
        else if (error == EACCES || error == EPERM)
            why = std::string("it is read-only for you (") + std::strerror(error) + ")";
        else
            why = std::strerror(error);
    }
    const std::string said = TellNotWritten(FileName, why);
    if (Refusal)
        *Refusal = said;
    return error;
}

std::string AtomicFile::TellNotWritten(const std::string& FileName, const std::string& Why)
{
    const std::string said = FileName + " was not written: " + Why;
    std::cerr << said << "; it is left as it is" << std::endl;
    return said;
}

} // namespace platform
