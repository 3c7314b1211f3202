#include "tools/board-sim/ComLink.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>

#include <stdlib.h>

namespace fs = std::filesystem;
using boardsim::ComLink;
using boardsim::testing::ScopedConfigHome;

namespace {

std::string linkTarget(const fs::path& link)
{
    return fs::read_symlink(link).string();
}

} // namespace

TEST(ComLinkTest, PathFollowsXdgConfigHomeElseHome)
{
    ScopedConfigHome home;
    EXPECT_EQ(boardsim::comLinkPath(7), home.root() / "Vandermolt" / "ports" / "COM7");

    const char* oldHome = std::getenv("HOME");
    const std::string savedHome = oldHome ? oldHome : "";
    setenv("HOME", "/home/robot", 1);
    for (const char* xdg : {"", "relative/config"}) {
        SCOPED_TRACE(xdg);
        setenv("XDG_CONFIG_HOME", xdg, 1);
        EXPECT_EQ(boardsim::comLinkPath(1), fs::path("/home/robot/.config/Vandermolt/ports/COM1"));
    }
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(boardsim::comLinkPath(12), fs::path("/home/robot/.config/Vandermolt/ports/COM12"));
    if (oldHome)
        setenv("HOME", savedHome.c_str(), 1);
    else
        unsetenv("HOME");
}

TEST(ComLinkTest, CreatesTheFoldersAndTheLinkAndRemovesIt)
{
    ScopedConfigHome home;
    const fs::path path = boardsim::comLinkPath(3);
    ASSERT_FALSE(fs::exists(home.ports()));
    {
        ComLink link(path, "/dev/null");
        EXPECT_TRUE(fs::is_symlink(path));
        EXPECT_EQ(linkTarget(path), "/dev/null");
        EXPECT_EQ(link.linkPath(), path);
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
    EXPECT_TRUE(fs::is_directory(home.ports()));
}

TEST(ComLinkTest, ReplacesLeftoverLinks)
{
    ScopedConfigHome home;
    const fs::path path = boardsim::comLinkPath(1);
    fs::create_directories(home.ports());
    // A device that is gone, and a pseudo-terminal of an earlier run.
    for (const char* old : {"/dev/pts/nonexistent-4711", "/dev/ptmx-gone-4711", "/dev/pts/ptmx"}) {
        SCOPED_TRACE(old);
        fs::create_symlink(old, path);
        {
            ComLink link(path, "/dev/null");
            EXPECT_EQ(linkTarget(path), "/dev/null");
        }
        EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
    }
    // No temporary names are left behind.
    EXPECT_TRUE(fs::is_empty(home.ports()));
}

TEST(ComLinkTest, RefusesToReplaceAFileOrTheUsersOwnLink)
{
    ScopedConfigHome home;
    const fs::path path = boardsim::comLinkPath(2);
    fs::create_directories(home.ports());

    std::ofstream(path) << "keep me";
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
    EXPECT_EQ(linkTarget(path), "/dev/zero");
}

TEST(ComLinkTest, LeavesALinkAloneThatSomeoneElseHasReplaced)
{
    ScopedConfigHome home;
    const fs::path path = boardsim::comLinkPath(5);
    {
        ComLink link(path, "/dev/null");
        fs::remove(path);
        fs::create_symlink("/dev/zero", path);
    }
    ASSERT_TRUE(fs::is_symlink(path));
    EXPECT_EQ(linkTarget(path), "/dev/zero");
}

TEST(ComLinkTest, AFolderThatCannotBeMadeIsAnError)
{
    ScopedConfigHome home;
    std::ofstream(home.root() / "Vandermolt") << "not a folder";
    EXPECT_THROW(ComLink(boardsim::comLinkPath(1), "/dev/null"), std::runtime_error);
}
