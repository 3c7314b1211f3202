#include "platform/serial/PortLink.h"

#include "platform/serial/LinuxSerialDevice.h"
#include "platform/serial/PortProblem.h"
#include "platform/serial/SimulatorLink.h"
#include "tests/support/EnvironmentVariable.h"
#include "tests/support/ForkedChild.h"
#include "tests/support/SessionOn.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// A link that cannot take its name (a folder holds it) is reported with its
// path, and nothing of the attempt is left beside it for the next run to
// trip over.
TEST(PortLinkTest, AFailedReplacementLeavesNothingBesideTheLink)
{
    TempDir folder;
    const std::string link = folder / "COM1";
    fs::create_directories(fs::path(link) / "inside");

    const std::string failure = platform::ReplacePortLink(link, "/dev/null");

    EXPECT_EQ(failure.rfind("cannot replace " + link + ": ", 0), 0u) << failure;
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder.Path()))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"COM1"});
}

// The folder cannot be made where a file stands in its way: the message
// names the folder and the system's reason.
TEST(PortLinkTest, AFolderThatCannotBeMadeIsNamedWithTheReason)
{
    TempDir folder;
    WriteText(folder / "Vandermolt", "a file, not a folder");
    const std::string ports = folder / "Vandermolt/ports";

    EXPECT_EQ(platform::MakePortLinkFolder(ports + "/COM1"), "cannot create " + ports + ": Not a directory");
    EXPECT_EQ(platform::MakePortLinkFolder(folder / "ports/COM1"), "");
    EXPECT_TRUE(fs::is_directory(folder / "ports"));
}

// A pseudo-terminal pair: the test holds the controlling end.
class Pty {
public:
    Pty()
    {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
            std::abort();
        path_ = ::ptsname(master_);
    }
    ~Pty() { ::close(master_); }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;
    const std::string& Path() const { return path_; }
    // Whether anything written to the terminal end has come.
    bool Received() const
    {
        pollfd p{master_, POLLIN, 0};
        return ::poll(&p, 1, 200) == 1 && (p.revents & POLLIN);
    }

private:
    int master_ = -1;
    std::string path_;
};

// A simulator killed outright leaves its link; with its lock file gone too (a
// clean-up of dotfiles), the pseudo-terminal's number may have gone to a
// user's shell since. Such a link is stale and the console does not open
// it; a pseudo-terminal no session has (a simulator's, a null-modem
// program's) is opened as before.
TEST(SimulatorLinkTest, APseudoTerminalThatIsASessionsTerminalIsNeverOpened)
{
    TempDir config;
    const ScopedEnvironmentVariable xdg("XDG_CONFIG_HOME", config.Path().string());
    const fs::path ports = config.Path() / "Vandermolt/ports";
    fs::create_directories(ports);
    Pty shells, free;
    const SessionOn shell(shells.Path());
    ASSERT_TRUE(shell.Ok());
    fs::create_symlink(shells.Path(), ports / "COM1");
    fs::create_symlink(free.Path(), ports / "COM2");
    ASSERT_FALSE(fs::exists(platform::SimulatorLockPath((ports / "COM1").string()))) << "no lock file";

    EXPECT_TRUE(platform::IsSessionTerminal(shells.Path()));
    EXPECT_TRUE(platform::IsStaleSimulatorLink((ports / "COM1").string()));
    platform::LinuxSerialDevice device;
    EXPECT_EQ(device.Open(1), ESTALE);
    EXPECT_FALSE(shells.Received()) << "nothing reached the shell's terminal";
    const std::string why = platform::DescribeOpenFailure(1, ESTALE);
    EXPECT_NE(why.find("it leads to a shell's terminal (a session's pseudo-terminal), not to a serial port"),
              std::string::npos)
        << why;
    EXPECT_EQ(why.find("simulated board"), std::string::npos) << why;

    EXPECT_FALSE(platform::IsSessionTerminal(free.Path()));
    EXPECT_FALSE(platform::IsStaleSimulatorLink((ports / "COM2").string()));
    EXPECT_EQ(device.Open(2), 0) << "a pseudo-terminal no session has is a port as before";
}

// A console that crashes or aborts with its port open gives the terminal
// back the settings it found (echo, line editing), as a closing does: a
// terminal someone else uses next is not left raw.
TEST(TerminalSettingsTest, AnAbortGivesTheTerminalItsSettingsBack)
{
    Pty pty;
    const int terminal = ::open(pty.Path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(terminal, 0);
    termios before{};
    ASSERT_EQ(::tcgetattr(terminal, &before), 0);
    ASSERT_TRUE(before.c_lflag & ICANON) << "a new terminal edits lines";
    const int result = RunInChild([&] {
        platform::LinuxSerialDevice device;
        if (device.OpenPath(pty.Path()) != 0)
            return 1;
        termios raw{};
        if (::tcgetattr(terminal, &raw) != 0 || (raw.c_lflag & ICANON))
            return 2;
        std::abort();
    });
    EXPECT_EQ(result, -1) << "1: not opened, 2: not raw while open";
    termios after{};
    ASSERT_EQ(::tcgetattr(terminal, &after), 0);
    EXPECT_EQ(after.c_lflag & (ICANON | ECHO), before.c_lflag & (ICANON | ECHO));
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    ::close(terminal);
}

} // namespace

namespace {

// A student's own link left by a simulator killed outright hides the
// administrator's: the console's line names it as the student's, stale,
// with the command that removes it and what COM1 is then.
TEST(SimulatorLinkTest, AStaleLinkOfTheUsersIsNamedWithTheCommandThatRemovesIt)
{
    TempDir config;
    const ScopedEnvironmentVariable xdg("XDG_CONFIG_HOME", config.Path().string());
    const fs::path ports = config.Path() / "Vandermolt/ports", system = config.Path() / "system";
    const ScopedEnvironmentVariable systemPorts("KELMARIS_SYSTEM_PORTS", system.string());
    fs::create_directories(ports);
    fs::create_symlink("/dev/pts/9999", ports / "COM1");
    const std::string own = (ports / "COM1").string();
    std::string why = platform::DescribeOpenFailure(1, ENOENT);
    EXPECT_NE(why.find("your own link " + own + " leads to nothing: a stale link"), std::string::npos) << why;
    EXPECT_NE(why.find("\"kelmaris-ports unset 1\" removes, and COM1 is then the built-in port /dev/ttyS0"),
              std::string::npos)
        << why;
    fs::create_directories(system);
    fs::create_symlink("/dev/kelmaris-robot", system / "COM1");
    why = platform::DescribeOpenFailure(1, ENOENT);
    EXPECT_NE(why.find("COM1 is then the administrator's link " + (system / "COM1").string()), std::string::npos)
        << why;
    // Without a link of the user's own nothing is said of one.
    fs::remove(ports / "COM1");
    why = platform::DescribeOpenFailure(1, ENOENT);
    EXPECT_EQ(why.find("your own link"), std::string::npos) << why;
}

} // namespace
