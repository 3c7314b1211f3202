#pragma once

#include <string>

namespace platform {

// The folder in which this system's programs keep the user's own files:
// $XDG_CONFIG_HOME/Vandermolt, or $HOME/.config/Vandermolt when
// XDG_CONFIG_HOME is unset or empty. Only absolute folders count, so that a
// relative value never scatters files into whatever folder a program was
// started from. Empty when neither is known.
std::string UserConfigFolder(const char* xdgConfigHome, const char* home);
// The same from the environment.
std::string UserConfigFolder();

// Why UserConfigFolder is empty, for a message: "no configuration folder:
// HOME is not set".
std::string NoConfigFolderReason(const char* xdgConfigHome, const char* home);
std::string NoConfigFolderReason();

// Creates Folder and those of its parents that are missing, each private to
// the user (0700) from the moment it exists, whatever the umask; folders that
// exist keep their modes. Returns 0, or the errno of the step that failed.
int MakePrivateFolders(const std::string& Folder);

// Where a program keeps a file that belongs beside its executable
// (besideExecutable, e.g. /usr/bin/pintaval.INI). That place wins while the
// file exists there or the user may create it there, as for a copy run from
// a build folder or a USB stick. An installed program's folder is not the
// user's to write, so a file that could never be saved there goes to the
// user's configuration folder instead, under the same file name (the folder
// is created then, private to the user, so that the file can be written). A folder that is
// missing, or a configuration folder that is unknown, leaves the file beside
// the executable, where writing it fails as it always did.
std::string FileBesideExecutable(const std::string& besideExecutable, const char* xdgConfigHome, const char* home);
// The same from the environment.
std::string FileBesideExecutable(const std::string& besideExecutable);

} // namespace platform
