#include "platform/settings/AtomicFile.h"

#include <atomic>
#include <cerrno>
#include <climits>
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
    const int fd = ::open(FileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? ReadResult::Missing : ReadResult::Failed;
    struct stat st;
    if (Version && ::fstat(fd, &st) == 0)
        *Version = StampFrom(st);
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            Content.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            // A folder opens but cannot be read: a failure, not an empty file.
            ::close(fd);
            Content.clear();
            return ReadResult::Failed;
        }
    }
    ::close(fd);
    return ReadResult::Ok;
}

std::string AtomicFile::Target(const std::string& FileName)
{
    std::string path = FileName;
    // The kernel's own limit on links in one path; a loop ends here too.
    for (int depth = 0; depth < 40; ++depth) {
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            break;
        std::string link(PATH_MAX, '\0');
        const ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
        if (n <= 0 || static_cast<std::size_t>(n) >= link.size())
            break;
        link.resize(static_cast<std::size_t>(n));
        path = link[0] == '/' ? link : FolderOf(path) + "/" + link;
    }
    return path;
}

int AtomicFile::Replace(const std::string& FileName, const std::string& Content)
{
    const std::string target = Target(FileName);
    const std::string folder = FolderOf(target);

    // The folder's permission would let a new file take the name of one that
    // its user made read-only; that file stays as it is, as it would with a
    // write in place.
    if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0 && errno != ENOENT)
        return errno;

    TempFile temp;
    for (int attempt = 0; temp.fd < 0; ++attempt) {
        const std::string path = folder + "/." + NameOf(target) + ".tmp-" + std::to_string(::getpid()) + "-" +
                                 std::to_string(nextTemp++);
        // 0666: the umask decides, as for any new file.
        temp.fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (temp.fd >= 0)
            temp.path = path;
        else if (errno != EEXIST || attempt >= 100)
            return errno;
    }

    struct stat old;
    if (::stat(target.c_str(), &old) == 0) {
        // The file stays its owner's, as with a write in place: a superuser's
        // save (a program started once with sudo) would otherwise leave the
        // user a file they can no longer write. Who may not give the file
        // away (any other user) keeps the new one as their own.
        if (::fchown(temp.fd, old.st_uid, old.st_gid) != 0) {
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

} // namespace platform
