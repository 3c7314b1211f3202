#pragma once

#include <cstdint>
#include <string>

namespace platform {

// Small settings files read whole and replaced whole, so that a crash, a kill,
// a full disk or a file-size limit leaves either the old file or the new one,
// never a part of either.
class AtomicFile {
public:
    enum class ReadResult { Ok, Missing, Failed };

    // Tells one version of a file from the next: a replaced file is another
    // inode, a file written in place has another size or time. Equal stamps
    // mean that a copy read earlier is still what the file holds.
    struct Stamp {
        bool exists = false;
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::int64_t size = 0;
        std::int64_t modifiedSeconds = 0;
        std::int64_t modifiedNanoseconds = 0;
        bool operator==(const Stamp&) const = default;
    };

    // The whole file into Content. Failed covers everything but a missing
    // file: no permission, a folder in its place, an error while reading.
    // Stamp, when given, receives the version of the file that was read.
    static ReadResult Read(const std::string& FileName, std::string& Content, Stamp* Version = nullptr);

    // The version of the file there now (links followed); a missing file has
    // the stamp of nothing.
    static Stamp StampOf(const std::string& FileName);

    // Writes Content to a new file in the same folder, flushes it to the disk,
    // and renames it over FileName (then flushes the folder, so the rename
    // itself survives a power cut). The new file keeps the old one's
    // permission bits, and its owner as far as this process may give it
    // away; a new file gets the usual ones (the umask's).
    // A symbolic link is followed: the file it names is replaced, the link
    // stays. A file this process may not write to (read-only) is not
    // replaced, although the folder would allow it. Returns 0, or the errno
    // of the step that failed; the old file is then untouched and nothing is
    // left behind (a process killed in the middle may leave a hidden
    // ".<name>.tmp-..." file beside it).
    static int Replace(const std::string& FileName, const std::string& Content);

    // FileName with its symbolic links followed (as far as they lead), the
    // file that Replace would write.
    static std::string Target(const std::string& FileName);
};

} // namespace platform
