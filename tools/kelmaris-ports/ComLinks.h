#pragma once

#include <string>

namespace kelmarisports {

// Whose link a command sets or removes: the user's own, or the one the
// administrator keeps for every user of the machine.
enum class LinkScope { User, System };

// What COM n is for the console: its link in the user's configuration folder,
// else the administrator's for every user or, without either, the built-in
// port. Paths come from the serial layer's own rule, so this tool and the
// console cannot disagree.
struct ComPortState {
    int number = 0;
    std::string linkPath;  // where the link in force lives, else where the user's would; empty when unknown
    bool forEveryUser = false;  // the link in force is the administrator's
    bool hasLink = false;  // something is there (normally a symbolic link)
    bool isLink = false;   // and it is a symbolic link
    std::string target;    // what the link says
    std::string opens;     // what the console opens for COM n: the link, or the built-in port
    bool present = false;  // that leads to something (a link to an unplugged adapter does not)
    bool loop = false;     // the links lead round in a loop
    bool stale = false;    // a simulated board's link that no running simulator serves
    bool someonesTerminal = false;  // it leads to a pseudo-terminal that is a session's terminal (a shell's)
    std::string device;    // where it leads in the end, e.g. /dev/ttyUSB0
};

// The COM1 to COM9 links: read, set and removed. Numbers outside 1..9 and
// targets that are not terminals are refused with a message; an
// entry that is not a symbolic link (a file the user put there) is never
// replaced or removed.
class ComLinks {
public:
    static constexpr int First = 1;
    static constexpr int Last = 9;

    ComPortState State(int number) const;

    // Points COM number at device. A device named without any slash is
    // taken from /dev (ttyUSB0 is /dev/ttyUSB0); a relative path is taken
    // from the current folder. The link keeps the name as given (made
    // absolute), so a /dev/serial/by-id name still finds the adapter after
    // it is plugged into another socket. False, with message, when refused.
    // The System scope is the superuser's alone.
    bool Set(int number, const std::string& device, std::string& message, LinkScope scope = LinkScope::User) const;
    // Removes the link of COM number; no link is no error.
    bool Unset(int number, std::string& message, LinkScope scope = LinkScope::User) const;
};

} // namespace kelmarisports
