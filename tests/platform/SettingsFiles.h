#pragma once

#include "tests/support/EnvironmentVariable.h"
#include "tests/support/ForkedChild.h"
#include "tests/support/OrdinaryUser.h"
#include "tests/support/TempDir.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace settingstest {

// The console's key, and its line in a registry export.
inline const std::string Key = "\\Software\\Vandermolt\\Kelmaris";
inline const std::string KeyLine = "[HKEY_CURRENT_USER\\Software\\Vandermolt\\Kelmaris]";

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
// Returns body's result (the child's exit status), ChildThrew, 100 when the
// limit could not be set, or -1 when the child did not end normally.
inline int WithFileSizeLimit(rlim_t limit, const std::function<int()>& body)
{
    return RunInChild([&] {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit rl{limit, limit};
        if (::setrlimit(RLIMIT_FSIZE, &rl) != 0)
            return 100;
        return body();
    });
}

// Runs body in a child process without the superuser's right to write to
// any file: a superuser child hands the folder and what is in it to the
// ordinary user it becomes (see BecomeOrdinaryUser). Returns body's result,
// ChildThrew, CannotDropPrivileges when the child could not become another
// user, or -1 when the child did not end normally.
constexpr int CannotDropPrivileges = 103;
inline int AsOrdinaryUser(const std::filesystem::path& folder, const std::function<int()>& body)
{
    return RunInChild([&] {
        if (::geteuid() == 0) {
            bool ok = ::chown(folder.c_str(), OrdinaryUserId, OrdinaryUserId) == 0;
            for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
                ok = ok && ::lchown(entry.path().c_str(), OrdinaryUserId, OrdinaryUserId) == 0;
            if (!ok)
                return CannotDropPrivileges;
        }
        return BecomeOrdinaryUser() ? body() : CannotDropPrivileges;
    });
}

} // namespace settingstest
