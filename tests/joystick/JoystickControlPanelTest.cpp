/*
 * Checks how the external joystick tester is started and that the program can find its own path.
 * Show passes its fixed command line to a launcher given at construction, so that test starts no
 * process. The others call SpawnDetached, which returns a process id or -1, and read the outcome
 * with waitpid.
 */
#include "platform/ExecutablePath.h"
#include "platform/joystick/JoystickControlPanel.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>

#include <filesystem>

using platform::JoystickControlPanel;

namespace {

TEST(JoystickControlPanelTest, ShowStartsTheFixedCommandLine)
{
    std::vector<std::vector<std::string>> started;
    JoystickControlPanel panel([&](const std::vector<std::string>& argv) {
        started.push_back(argv);
        // Reports a failed start, which Show must take without throwing.
        return -1;
    });
    panel.Show();
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0], JoystickControlPanel::CommandLine());
    EXPECT_EQ(started[0], (std::vector<std::string>{"/usr/bin/jstest-gtk"}));
}

TEST(JoystickControlPanelTest, SpawnPassesArgumentsUntouchedWithoutAShell)
{
    TempDir dir;
    // A shell would split this at the blank and run what follows the semicolon.
    const std::string name = dir / "a b;touch c";
    const int pid = JoystickControlPanel::SpawnDetached({"/usr/bin/touch", name});
    ASSERT_GT(pid, 0);
    int status = 0;
    // waitpid accepts only children of this process, so the spawned program has to remain one. It
    // also makes sure touch is done before its file is looked for.
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(std::filesystem::exists(name));
    EXPECT_FALSE(std::filesystem::exists(dir / "c"));
    EXPECT_FALSE(std::filesystem::exists(dir / "a"));
}

// This program ignores SIGXFSZ; the tester must not inherit that: it
// starts with the signal's default disposition, which ends it.
TEST(JoystickControlPanelTest, TheTesterDoesNotInheritAnIgnoredFileSizeSignal)
{
    struct sigaction ignore {}, old {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &old), 0);
    // The shell reaches exit 7 only if the signal is ignored.
    const int pid = JoystickControlPanel::SpawnDetached({"/bin/sh", "-c", "kill -XFSZ $$; exit 7"});
    ::sigaction(SIGXFSZ, &old, nullptr);
    // Checked after the old action is restored, so a failure here does not leave the signal
    // ignored for later tests.
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << "status " << status;
}

TEST(JoystickControlPanelTest, SpawnOfAMissingProgramFails)
{
    EXPECT_EQ(JoystickControlPanel::SpawnDetached({"/nonexistent/jstest"}), -1);
    EXPECT_EQ(JoystickControlPanel::SpawnDetached({}), -1);
    EXPECT_EQ(JoystickControlPanel::SpawnDetached({"touch"}), -1) << "no search path";
}

TEST(ExecutablePathTest, IsThisTestProgram)
{
    const std::filesystem::path p = platform::ExecutablePath();
    EXPECT_TRUE(p.is_absolute());
    EXPECT_EQ(p.filename(), "joystick_tests");
    EXPECT_TRUE(std::filesystem::is_regular_file(p));
}

} // namespace
