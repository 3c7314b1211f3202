#pragma once

#include <string>

#include <sys/types.h>

namespace platform {

// The simulated board publishes its pseudo-terminal as a COM link and marks
// the link as its own while it runs: it holds an flock() on a hidden
// ".COM<n>.lock" file beside the link, which names the holder and the link's
// target. A simulator killed without a chance to clean up leaves both; the
// kernel gives the pseudo-terminal to the next program that asks (a user's
// shell), so such a link must never be opened again.

// The lock file beside link.
std::string SimulatorLockPath(const std::string& link);

// What the holder writes into its lock file: its process number and the
// link's target, one a line.
std::string SimulatorLockText(pid_t holder, const std::string& target);

// The holder's process number as a lock file's text gives it; empty when it
// gives none.
std::string SimulatorLockHolder(const std::string& text);

// True when link is a simulator's (its lock file names the link's present
// target) and no running simulator holds the lock. A link the user pointed
// elsewhere since, or one without a lock file, is no simulator's. Whatever
// the lock file says, and also when it is gone, a link into /dev/pts whose
// pseudo-terminal is some session's controlling terminal counts as stale:
// the simulator that made it is gone and the number now serves a shell. A
// pseudo-terminal no session holds (a simulator's, a null-modem program's)
// stays usable. Nothing here blocks or follows a link to the lock file.
bool IsStaleSimulatorLink(const std::string& link);

// Whether the character device at path (links followed) is the controlling
// terminal of a running process, as a shell's terminal is. Looks at every
// process /proc shows.
bool IsSessionTerminal(const std::string& path);

} // namespace platform
