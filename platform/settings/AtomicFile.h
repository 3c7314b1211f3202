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

    // The largest file read: far above any real settings or calibration
    // file, small enough that an endless or a huge one (a link to /dev/zero,
    // a sparse file of gigabytes) cannot exhaust the memory.
    static constexpr std::int64_t MaxSize = 16 * 1024 * 1024;

    // The whole file into Content. Only a regular file is read, found
    // directly or through symbolic links: a link to anything else (a device,
    // a FIFO, a folder), a dangling link, a loop and a file over MaxSize
    // are Failed, as is everything but a missing file: no permission, an
    // error while reading. Opening never blocks.
    // Stamp, when given, receives the version of the file that was read.
    static ReadResult Read(const std::string& FileName, std::string& Content, Stamp* Version = nullptr);

    // Why Read fails for FileName, as a clause for a message ("it is not a
    // regular file").
    static std::string WhyUnreadable(const std::string& FileName);

    // Whether Replace may replace FileName (or create it): 0, or why not.
    // The file that its links lead to must be a regular file or missing
    // without any link (ENOENT for a dangling link, ELOOP for a loop, EISDIR
    // for a folder, EINVAL for any other kind), and the links and the file
    // must belong to the user this process runs as (EPERM): nothing is
    // replaced or moved aside across a change of owner, so that a link
    // someone else planted cannot make the superuser's console replace a
    // file of its choice. Another user's file that this user may write, in a
    // folder that takes no new file, passes: Replace writes it in place,
    // where it stays its owner's. A refusal is told on standard error. Target
    // receives the file Replace would write.
    // Refusal, when given, receives the sentence told.
    static int CheckReplaceable(const std::string& FileName, std::string& Target, std::string* Refusal = nullptr);

    // The version of the file there now (links followed); a missing file has
    // the stamp of nothing.
    static Stamp StampOf(const std::string& FileName);

    // Writes Content to a new file in the same folder, flushes it to the disk,
    // and renames it over FileName (then flushes the folder, so the rename
    // itself survives a power cut). The new file keeps the old one's
    // permission bits and group; a new file gets the usual ones (the
    // umask's). A symbolic link is followed: the file it names is replaced,
    // the link stays. Only what CheckReplaceable allows is replaced; a file
    // this process may not write to (read-only) is not replaced either,
    // although the folder would allow it. Returns 0, or the errno of the
    // step that failed; the old file is then untouched and nothing is left
    // behind. A process killed in the middle may leave a hidden
    // ".<name>.tmp-<pid>-..." file beside it: the next Replace removes those
    // whose process no longer runs.
    // A folder that takes no temporary file while the file itself may be
    // written is the one exception: the file is then rewritten in place
    // (the new text, then cut to length and flushed; its owner and mode
    // stay), and standard error says that it was not written atomically.
    // Content longer than MaxSize is refused (EFBIG) before anything is
    // written: nothing is written that the programs could not read back.
    // Every failure is told on standard error, once, with its reason.
    // Refusal, when given, receives the sentence told.
    static int Replace(const std::string& FileName, const std::string& Content, std::string* Refusal = nullptr);

    // Says on standard error that FileName was not written, and Why; returns
    // the sentence ("<file> was not written: <why>") for an error box.
    static std::string TellNotWritten(const std::string& FileName, const std::string& Why);

    // FileName with its symbolic links followed (as far as they lead), the
    // file that Replace would write.
    static std::string Target(const std::string& FileName);
};

} // namespace platform
