#pragma once

#include <string>

namespace platform {

// Small settings files read whole and replaced whole, so that a crash, a kill,
// a full disk or a file-size limit leaves either the old file or the new one,
// never a part of either.
class AtomicFile {
public:
    enum class ReadResult { Ok, Missing, Failed };

    // The whole file into Content. Failed covers everything but a missing
    // file: no permission, a folder in its place, an error while reading.
    static ReadResult Read(const std::string& FileName, std::string& Content);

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
    // A folder that takes no temporary file while the file itself may be
    // written is the one exception: the file is then rewritten in place
    // (the new text, then cut to length and flushed), and standard error
    // says that it was not written atomically.
    static int Replace(const std::string& FileName, const std::string& Content);

    // FileName with its symbolic links followed (as far as they lead), the
    // file that Replace would write.
    static std::string Target(const std::string& FileName);
};

} // namespace platform
