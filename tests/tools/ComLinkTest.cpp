/*
 * Checks the life of the symbolic link that publishes a simulated COM port: where its path comes
 * from, what it may replace and what its removal leaves. Tests usually set up a scoped
 * configuration home, take a path from ComLinkPath and let a ComLink's scope create and remove the
 * link on the real file system. Some then ask the platform's serial code whether it sees the same
 * link. DeletionWatch adds what a look at the end state can't show: which names were deleted in
 * between, and in what order.
 */
#include "tools/board-sim/ComLink.h"

#include "platform/serial/LinuxSerialDevice.h"
#include "platform/serial/SimulatorLink.h"

#include "TestSupport.h"
#include "tests/support/ForkedChild.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/inotify.h>
#include <unistd.h>

#include <stdlib.h>

namespace fs = std::filesystem;
using boardsim::ComLink;
using boardsim::testing::ScopedConfigHome;

namespace {

// Reads the target stored in the link without following it, so it also works when the target
// doesn't exist. It throws if the path is not a symbolic link.
std::string LinkTarget(const fs::path& link)
{
    return fs::read_symlink(link).string();
}

// The names removed from a folder while it lives, in their order.
class DeletionWatch {
public:
    // Non-blocking, so that Deleted can drain the queue and return instead of waiting for another
    // event.
    explicit DeletionWatch(const fs::path& folder) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        // The folder must exist by now, as a watch can't be added to a missing one. Deletions
        // before this point are not reported.
        if (fd_ < 0 || inotify_add_watch(fd_, folder.c_str(), IN_DELETE) < 0)
            throw std::runtime_error("cannot watch " + folder.string());
    }
    ~DeletionWatch() { close(fd_); }
    DeletionWatch(const DeletionWatch&) = delete;
    DeletionWatch& operator=(const DeletionWatch&) = delete;

    // Reading consumes the events, so a second call returns just the names deleted since the
    // first. A rename over an existing name is no IN_DELETE in the folder and adds nothing here.
    std::vector<std::string> Deleted() const
    {
        std::vector<std::string> names;
        alignas(inotify_event) char buffer[4096];
        // One read may deliver several events. The loop ends when read returns -1 because the
        // queue is empty.
        for (ssize_t n; (n = read(fd_, buffer, sizeof buffer)) > 0;) {
            for (char* p = buffer; p < buffer + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(p);
                if (event->len > 0)
                    names.emplace_back(event->name);
                // Events vary in size: len counts the name with its null padding, so the next
                // header starts right behind it.
                p += sizeof(inotify_event) + event->len;
            }
        }
        return names;
    }

private:
    int fd_;
};

} // namespace

TEST(ComLinkTest, PathFollowsXdgConfigHomeElseHome)
{
    ScopedConfigHome home;
    EXPECT_EQ(boardsim::ComLinkPath(7), home.Root() / "Vandermolt" / "ports" / "COM7");

    ScopedEnvironmentVariable homeVariable("HOME", "/home/robot");
    // An empty and a relative XDG_CONFIG_HOME both count as unset, giving the .config folder under
    // HOME.
    for (const char* xdg : {"", "relative/config"}) {
        SCOPED_TRACE(xdg);
        ScopedEnvironmentVariable xdgVariable("XDG_CONFIG_HOME", xdg);
        EXPECT_EQ(boardsim::ComLinkPath(1), fs::path("/home/robot/.config/Vandermolt/ports/COM1"));
    }
    ScopedEnvironmentVariable noXdg("XDG_CONFIG_HOME", std::nullopt);
    EXPECT_EQ(boardsim::ComLinkPath(12), fs::path("/home/robot/.config/Vandermolt/ports/COM12"));
}

TEST(ComLinkTest, TheConsoleFindsTheLinkWhereverItIsPublished)
{
    // Where the console would find no link (no HOME, say), the simulator
    // publishes none rather than one the console never looks at.
    ScopedConfigHome root;
    const std::string config = root.Root().string();
    const std::string home = (root.Root() / "home").string();
    // A home that is there: nothing is ever made in one that is not.
    fs::create_directory(home);
    struct {
        std::optional<std::string> xdg;
        std::optional<std::string> home;
    } const cases[] = {
        {config, std::nullopt},       {std::nullopt, home}, {"relative", home},
        {std::nullopt, std::nullopt}, {"", std::nullopt},   {std::nullopt, "relative"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xdg.value_or("(unset)") + " " + c.home.value_or("(unset)"));
        ScopedEnvironmentVariable xdg("XDG_CONFIG_HOME", c.xdg);
        ScopedEnvironmentVariable homeVariable("HOME", c.home);
        // False for an unset, an empty and a relative value alike, the three forms that can't
        // supply a folder.
        auto absolute = [](const std::optional<std::string>& folder) { return folder && folder->starts_with('/'); };
        if (!absolute(c.xdg) && !absolute(c.home)) {
            EXPECT_THROW(boardsim::ComLinkPath(4), std::runtime_error);
            // Without a link the built-in port is used, numbered from zero: COM4 is ttyS3.
            EXPECT_EQ(platform::SerialPortPath(4), "/dev/ttyS3");
            continue;
        }
        const fs::path path = boardsim::ComLinkPath(4);
        // Declared after the environment variables, so the link is removed before they are
        // restored, and the next case starts without it.
        ComLink link(path, "/dev/null");
        EXPECT_EQ(platform::SerialPortPath(4), path.string());
    }
}

TEST(ComLinkTest, CreatesTheFoldersAndTheLinkAndRemovesIt)
{
    ScopedConfigHome home;
    const fs::path path = boardsim::ComLinkPath(3);
    ASSERT_FALSE(fs::exists(home.Ports()));
    {
        ComLink link(path, "/dev/null");
        EXPECT_TRUE(fs::is_symlink(path));
        EXPECT_EQ(LinkTarget(path), "/dev/null");
        EXPECT_EQ(link.LinkPath(), path);
    }
    // symlink_status looks at the link itself; a plain exists would follow it and report a
    // dangling link as absent.
    EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
    EXPECT_TRUE(fs::is_directory(home.Ports()));
}

TEST(ComLinkTest, ReplacesLeftoverLinks)
{
    ScopedConfigHome home;
    const fs::path path = boardsim::ComLinkPath(1);
    fs::create_directories(home.Ports());
    // A device that is gone, and a pseudo-terminal of an earlier run.
    for (const char* old : {"/dev/pts/nonexistent-4711", "/dev/ptmx-gone-4711", "/dev/pts/ptmx"}) {
        SCOPED_TRACE(old);
        fs::create_symlink(old, path);
        {
            ComLink link(path, "/dev/null");
            EXPECT_EQ(LinkTarget(path), "/dev/null");
        }
        EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
    }
    // No temporary names are left behind.
    EXPECT_TRUE(fs::is_empty(home.Ports()));
}

// A console starting while a leftover link is replaced must find a link:
// without one, COM1 would be the built-in port.
TEST(ComLinkTest, ALeftoverLinkIsReplacedWithoutItsNameGoingMissing)
{
    ScopedConfigHome home;
    const fs::path path = boardsim::ComLinkPath(1);
    fs::create_directories(home.Ports());
    fs::create_symlink("/dev/pts/nonexistent-4711", path);
    DeletionWatch watch(home.Ports());
    ComLink link(path, "/dev/null");
    EXPECT_EQ(LinkTarget(path), "/dev/null");
    // Asked while the link still lives, so its own cleanup doesn't count. Deleting the old link
    // before making the new one would show up here as COM1.
    EXPECT_EQ(watch.Deleted(), std::vector<std::string>{});
}

TEST(ComLinkTest, RefusesToReplaceAFileOrTheUsersOwnLink)
{
    ScopedConfigHome home;
    const fs::path path = boardsim::ComLinkPath(2);
    fs::create_directories(home.Ports());

    std::ofstream(path) << "keep me";
    // A throwing constructor means no destructor runs, so the refusal itself must leave the path
    // as it was.
    EXPECT_THROW(ComLink(path, "/dev/null"), std::runtime_error);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path)));
    fs::remove(path);

    fs::create_directory(path);
    EXPECT_THROW(ComLink(path, "/dev/null"), std::runtime_error);
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(path)));
    fs::remove(path);

    // Say, the robot's USB adapter: an existing device outside the pseudo-terminals.
    fs::create_symlink("/dev/zero", path);
    EXPECT_THROW(ComLink(path, "/dev/null"), std::runtime_error);
    EXPECT_EQ(LinkTarget(path), "/dev/zero");
    // A count of one also rules out a lock file or temporary name left by the three refused
    // attempts.
    EXPECT_EQ(std::distance(fs::directory_iterator(home.Ports()), fs::directory_iterator()), 1)
        << "nothing left behind besides the user's link";
}

TEST(ComLinkTest, LeavesALinkAloneThatSomeoneElseHasReplaced)
{
    ScopedConfigHome home;
    const fs::path path = boardsim::ComLinkPath(5);
    {
        ComLink link(path, "/dev/null");
        // Swaps the link while its owner lives: the destructor must not remove whatever now bears
        // the name.
        fs::remove(path);
        fs::create_symlink("/dev/zero", path);
    }
    ASSERT_TRUE(fs::is_symlink(path));
    EXPECT_EQ(LinkTarget(path), "/dev/zero");
}

TEST(ComLinkTest, AFolderThatCannotBeMadeIsAnError)
{
    ScopedConfigHome home;
    // A regular file takes the place of a parent folder, so the folders below it can't be created.
    std::ofstream(home.Root() / "Vandermolt") << "not a folder";
    EXPECT_THROW(ComLink(boardsim::ComLinkPath(1), "/dev/null"), std::runtime_error);
}

TEST(ComLinkTest, ALiveLinkIsNotTakenOverEvenIntoThePseudoTerminals)
{
    ScopedConfigHome home;
    const fs::path path = boardsim::ComLinkPath(1);
    {
        // This target would pass for a leftover, as in ReplacesLeftoverLinks; what protects it
        // here is that its owner is alive.
        ComLink first(path, "/dev/pts/ptmx");
        try {
            ComLink second(path, "/dev/null");
            ADD_FAILURE() << "a second link over a live one";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("still running"), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(path.string()), std::string::npos) << e.what();
        }
        EXPECT_EQ(LinkTarget(path), "/dev/pts/ptmx") << "the first keeps its link";
    }
    {
        ComLink again(path, "/dev/null");
        EXPECT_EQ(LinkTarget(path), "/dev/null");
    }
    EXPECT_TRUE(fs::is_empty(home.Ports())) << "the lock goes with its link";
}

// The lock is what tells a live link from a leftover: it goes only after
// the link, or a second simulator could take the lock, replace the link and
// then lose its own to the first one's cleanup.
TEST(ComLinkTest, TheLinkGoesBeforeItsLock)
{
    ScopedConfigHome home;
    const fs::path path = boardsim::ComLinkPath(1);
    // An optional lets the test destroy the link at a chosen moment, after the watch has started
    // and before the check.
    std::optional<ComLink> link;
    link.emplace(path, "/dev/null");
    DeletionWatch watch(home.Ports());
    link.reset();
    EXPECT_EQ(watch.Deleted(), (std::vector<std::string>{"COM1", ".COM1.lock"}));
}

TEST(ComLinkTest, TheLockOfAKilledSimulatorIsFree)
{
    ScopedConfigHome home;
    const fs::path path = boardsim::ComLinkPath(2);
    // A child makes the link and dies without cleaning up: link and lock file stay.
    ASSERT_EQ(RunInChild([&] {
        // The lock file outlives the child, so its mere presence must not count as a running
        // simulator.
        new ComLink(path, "/dev/pts/ptmx");  // never freed: the process just ends
        return 0;
    }), 0);
    ASSERT_TRUE(fs::is_symlink(path));
    EXPECT_TRUE(platform::IsStaleSimulatorLink(path.string())) << "recognisable as a dead simulator's";
    {
        ComLink link(path, "/dev/null");
        EXPECT_EQ(LinkTarget(path), "/dev/null");
        EXPECT_FALSE(platform::IsStaleSimulatorLink(path.string())) << "served again";
    }
    // The lock file left by the child is gone too, not just the link.
    EXPECT_TRUE(fs::is_empty(home.Ports()));
}
