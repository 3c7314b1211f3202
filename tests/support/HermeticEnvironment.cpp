// Linked into every test program: before anything else runs, the program
// gets a home of its own and an empty folder for the administrator's COM
// links, so that no test reads or writes the real HOME, and a lab PC's
// /etc/xdg/Vandermolt/ports (or a developer's own links) never changes what
// a test sees. Programs a test starts inherit both. A test that wants either
// sets its own for as long as it needs it.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

const bool hermetic = [] {
    const std::filesystem::path sandbox = TEST_SANDBOX;
    std::error_code error;
    std::filesystem::create_directories(sandbox / "home", error);
    ::setenv("HOME", (sandbox / "home").c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
    // Never made: no link for every user unless a test plants one in a
    // folder of its own. A run that sets it (CI's check with a planted
    // system link) keeps its own.
    ::setenv("KELMARIS_SYSTEM_PORTS", (sandbox / "no-system-ports").c_str(), 0);
    return true;
}();

} // namespace
