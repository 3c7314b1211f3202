#pragma once

#include <string>

#include <sys/types.h>

namespace platform {

// The folder in which this system's programs keep the user's own files:
// $XDG_CONFIG_HOME/Vandermolt, or $HOME/.config/Vandermolt when
// XDG_CONFIG_HOME is unset or empty. Only absolute folders count, so that a
// relative value never scatters files into whatever folder a program was
// started from, and the root folder is no one's (HOME=/ would put the files
// in /.config for every account that has it). Empty when neither is known.
std::string UserConfigFolder(const char* xdgConfigHome, const char* home);
// The same from the environment.
std::string UserConfigFolder();

// Why UserConfigFolder is empty, for a message: "no configuration folder:
// HOME is not set".
std::string NoConfigFolderReason(const char* xdgConfigHome, const char* home);
std::string NoConfigFolderReason();

// Creates Folder and those of its parents that are missing, each private to
// the user (0700) from the moment it exists, whatever the umask; folders that
// exist keep their modes. Returns 0, or the errno of the step that failed:
// ENOENT for a folder in a HOME that is not there, which is never made.
int MakePrivateFolders(const std::string& Folder);
// The same with the given mode (0755 for a folder every user reads).
int MakeFolders(const std::string& Folder, mode_t Mode);

// Whether a program's folder belongs to the system rather than to the user
// who runs it: a folder under the system's prefixes (/usr, /opt, /bin …),
// as named or where its links lead, also for the superuser, whose one run
// must not leave a file there that every later user then fails to write; or
// a folder that user may not write.
// A folder that is missing is no installation.
bool InstalledFolder(const std::string& Folder);

// Where a program keeps a file that belongs beside its executable
// (besideExecutable, e.g. /usr/bin/pintaval.INI). A copy run from a build
// folder or a USB stick keeps it there. An installed program keeps it in the
// user's configuration folder instead, under the same file name (the folder
// is created then, private to the user, so that the file can be written).
// Empty for an installed program when the configuration folder is unknown
// (NoConfigFolderReason says why): the file has no place then.
std::string FileBesideExecutable(const std::string& besideExecutable, const char* xdgConfigHome, const char* home);
// The same from the environment.
std::string FileBesideExecutable(const std::string& besideExecutable);

// The file beside an installed executable, put there for every user (a
// teacher's calibration for a classroom): read where the user has no file
// of their own, never written. Empty where the program is not installed or
// there is no such file.
std::string SharedFileBesideExecutable(const std::string& besideExecutable);

} // namespace platform
