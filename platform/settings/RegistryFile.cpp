#include "platform/settings/RegistryFile.h"

#include "platform/settings/ConfigFolder.h"
#include "platform/settings/FileLock.h"
#include "platform/settings/SettingsText.h"

#include <cstring>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

using FileState = RegistryFile::FileState;

FileState Load(const std::string& fileName, RegistryDocument& doc, AtomicFile::Stamp& version, bool& utf16)
{
    doc = RegistryDocument();
    utf16 = false;
    std::string content;
    switch (AtomicFile::Read(fileName, content, &version)) {
    case AtomicFile::ReadResult::Missing:
        return FileState::Missing;
    case AtomicFile::ReadResult::Failed:
        return FileState::Unreadable;
    case AtomicFile::ReadResult::Ok:
        break;
    }
    // The desktop's registry editor exports in UTF-16LE with a byte-order
    // mark; the document works on UTF-8, and the file is written back in
    // the form it came in.
    if (settingstext::FromUtf16LeFile(content))
        utf16 = true;
    else if (std::string_view(content).substr(0, 2) == settingstext::Utf16LeMark)
        return FileState::NotRegistry;
    if (!doc.Parse(std::move(content))) {
        doc = RegistryDocument();
        return FileState::NotRegistry;
    }
    return FileState::Ok;
}

// Creates the folders of path that are missing. Private to the user, as the
// configuration folder is meant to be.
bool MakeFolders(const std::string& path, std::string& refusal)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0)
        return true;
    const std::string folder = path.substr(0, slash);
    if (const int error = MakePrivateFolders(folder)) {
        refusal =
            AtomicFile::TellNotWritten(path, "its folder " + folder + " cannot be made (" + std::strerror(error) + ")");
        return false;
    }
    return true;
}

std::string TimeStamp()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return text;
}

// Moves a file that is no registry export out of the way before anything
// replaces it, and says where it went.
bool SetAside(const std::string& fileName, std::string& refusal)
{
    std::string target;
    if (AtomicFile::CheckReplaceable(fileName, target, &refusal) != 0)
        return false;
    const std::string base = target + ".bad-" + TimeStamp();
    std::string aside = base;
    struct stat st;
    for (int n = 2; ::lstat(aside.c_str(), &st) == 0; ++n)
        aside = base + "-" + std::to_string(n);
    // A second name for the old text, not a rename: the file a link leads
    // to must stay there, or the link would lead nowhere and the rewrite
    // that follows (which refuses a dangling link) could never save again.
    if (::link(target.c_str(), aside.c_str()) != 0) {
        std::error_code ec;
        if (!std::filesystem::copy_file(target, aside, ec)) {
            refusal = AtomicFile::TellNotWritten(
                fileName, "it is no registry file and cannot be kept aside as " + aside + " (" + ec.message() + ")");
            return false;
        }
    }
    std::cerr << fileName << " is not a registry file; it was kept as " << aside
              << " and the settings start from their defaults" << std::endl;
    return true;
}


} // namespace

RegistryFile::RegistryFile(std::string FileName) : fileName_(std::move(FileName)) {}

void RegistryFile::Reload()
{
    state_ = Load(fileName_, doc_, version_, utf16_);
    loaded_ = true;
}

// The copy, read again when the file changed since it was taken.
void RegistryFile::Refresh()
{
    if (!loaded_ || AtomicFile::StampOf(fileName_) != version_)
        Reload();
}

bool RegistryFile::Save(const RegistryDocument& next)
{
    std::string content = next.Text();
    if (utf16_ && !settingstext::ToUtf16LeFile(content)) {
        refusal_ = AtomicFile::TellNotWritten(fileName_, "its text cannot be written as UTF-16");
        return false;
    }
    if (AtomicFile::Replace(fileName_, content, &refusal_) != 0)
        return false;
    doc_ = next;
    state_ = FileState::Ok;
    version_ = AtomicFile::StampOf(fileName_);
    return true;
}

bool RegistryFile::Rewrite(const std::function<void(RegistryDocument&)>& Change)
{
    // Nothing is made for a file that could not be replaced: no folder
    // where a dangling link points, no lock file beside a device.
    refusal_.clear();
    std::string target;
    if (AtomicFile::CheckReplaceable(fileName_, target, &refusal_) != 0 || !MakeFolders(target, refusal_))
        return false;
    // Another console's rewrite between this one's reading and its
    // replacing the file would be lost.
    const FileLock lock(fileName_);
    if (const std::string refusal = lock.Refusal(); !refusal.empty()) {
        // Written without the lock, the file could later be overwritten by
        // the holder's stale copy.
        refusal_ = AtomicFile::TellNotWritten(fileName_, refusal);
        return false;
    }
    Refresh();
    switch (state_) {
    case FileState::Unreadable:
        refusal_ = AtomicFile::TellNotWritten(fileName_, AtomicFile::WhyUnreadable(fileName_));
        return false;
    case FileState::NotRegistry:
        if (!SetAside(fileName_, refusal_))
            return false;
        doc_ = RegistryDocument();
        utf16_ = false;
        break;
    case FileState::Missing:
    case FileState::Ok:
        break;
    }
    RegistryDocument next = doc_;
    Change(next);
    return Save(next);
}

} // namespace platform
