#pragma once

#include "tests/support/EnvironmentVariable.h"
#include "tests/support/TempDir.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace settingstest {

// Files in the folder whose names start with prefix.
inline int CountFiles(const std::filesystem::path& folder, const std::string& prefix)
{
    int n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().rfind(prefix, 0) == 0)
            ++n;
    return n;
}

// Runs body in a child process that may not make any file larger than
// limit bytes, as a full disk would stop it. The child ignores SIGXFSZ, so
// that a write beyond the limit fails with EFBIG instead of killing it.
// Returns body's result (the child's exit status), or -1 when the child did
// not end normally.
inline int WithFileSizeLimit(rlim_t limit, const std::function<int()>& body)
{
    const pid_t pid = ::fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit rl{limit, limit};
        if (::setrlimit(RLIMIT_FSIZE, &rl) != 0)
            ::_exit(100);
        int result = 101;
        try {
            result = body();
        } catch (...) {
            result = 102;
        }
        ::_exit(result);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs body in a child process without the superuser's right to write to
// any file: a superuser child hands the folder and what is in it to the
// user "nobody" (65534) and becomes that user first. Returns body's result,
// CannotDropPrivileges when the child could not become another user, or -1
// when the child did not end normally.
constexpr int CannotDropPrivileges = 103;
inline int AsOrdinaryUser(const std::filesystem::path& folder, const std::function<int()>& body)
{
    const pid_t pid = ::fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        if (::geteuid() == 0) {
            const uid_t nobody = 65534;
            bool ok = ::chown(folder.c_str(), nobody, nobody) == 0;
            for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
                ok = ok && ::lchown(entry.path().c_str(), nobody, nobody) == 0;
            if (!ok || ::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0)
                ::_exit(CannotDropPrivileges);
        }
        int result = 101;
        try {
            result = body();
        } catch (...) {
            result = 102;
        }
        ::_exit(result);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace settingstest
