#pragma once

#include "platform/settings/AtomicFile.h"
#include "platform/settings/RegistryDocument.h"

#include <functional>
#include <string>

namespace platform {

// The settings file as a registry export: read and parsed on demand, the
// reads that follow answered from that copy. A rewrite applies itself to the
// file as it is then (a file changed since, by an editor or another console,
// is read again first, so the rewrite keeps the change), under the file's
// lock, and replaces the file whole (AtomicFile). A file that is no registry
// export is kept aside under another name before anything replaces it. An
// export in UTF-16LE with a byte-order mark (the desktop's registry editor
// writes those) is read, and written back in that form.
class RegistryFile {
public:
    enum class FileState { Missing, Ok, Unreadable, NotRegistry };

    explicit RegistryFile(std::string FileName);

    const std::string& FileName() const { return fileName_; }

    // Reads the file (again).
    void Reload();

    // What the last read or write found, and the document it holds (an empty
    // one unless the state is Ok).
    FileState State() const { return state_; }
    const RegistryDocument& Document() const { return doc_; }

    // Applies Change to the file as it is now and writes it in one rewrite:
    // false when the file must not be replaced (it cannot be read), cannot
    // be moved aside, or cannot be written.
    bool Rewrite(const std::function<void(RegistryDocument&)>& Change);

    // Why the last Rewrite returned false, as told on standard error.
    const std::string& Refusal() const { return refusal_; }

private:
    void Refresh();
    bool Save(const RegistryDocument& next);

    std::string fileName_;
    // The file as last read or written, and which version of it that was.
    RegistryDocument doc_;
    FileState state_ = FileState::Missing;
    AtomicFile::Stamp version_;
    bool utf16_ = false;  // read as UTF-16LE with a byte-order mark, and so written
    bool loaded_ = false;
    std::string refusal_;
};

} // namespace platform
