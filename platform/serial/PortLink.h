#pragma once

#include <string>

namespace platform {

// The COM links (SerialPortLinkPath) as the tools that publish them write
// them. Each returns "" on success, else the message to show, which names
// the path and the system's reason.

// Where Link points, as written in it; "" when it is no symbolic link.
std::string ReadPortLink(const std::string& Link);

// Creates the folder Link goes into, and those above it: private to the
// user, or readable by every user for the administrator's links.
std::string MakePortLinkFolder(const std::string& Link, bool ForEveryUser = false);

// Points Link at Target by a new link made beside it and renamed over it, so
// that a console looking at that moment finds the old link or the new one,
// never none (which would mean the built-in port). Nothing is left beside
// it on failure.
std::string ReplacePortLink(const std::string& Link, const std::string& Target);

} // namespace platform
