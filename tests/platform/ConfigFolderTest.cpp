// The user's configuration folder and where a file beside the executable
// really lives.
#include "platform/settings/ConfigFolder.h"

#include "tests/support/EnvironmentVariable.h"
#include "tests/support/OrdinaryUser.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

TEST(UserConfigFolderTest, OnlyAnAbsoluteFolderCounts)
{
    struct Case {
        const char* xdg;
        const char* home;
        const char* expected;
    };
    const Case cases[] = {
        {"/cfg", "/home/u", "/cfg/Vandermolt"},
        {nullptr, "/home/u", "/home/u/.config/Vandermolt"},
        {"", "/home/u", "/home/u/.config/Vandermolt"},
        {"relative/cfg", "/home/u", "/home/u/.config/Vandermolt"},
        {"relative/cfg", nullptr, ""},
        {nullptr, "relative", ""},
        // The root folder is no one's own: /.config would be every system
        // account's.
        {nullptr, "/", ""},
        {nullptr, "//", ""},
        {"/", "/home/u", ""},
        {nullptr, nullptr, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::UserConfigFolder(c.xdg, c.home), c.expected)
            << (c.xdg ? c.xdg : "(unset)") << " / " << (c.home ? c.home : "(unset)");
}

// Folders an ordinary user may and may not write to, inside a temporary
// folder that user may enter.
class FileBesideExecutableTest : public testing::Test {
protected:
    void SetUp() override
    {
        chmod(root.c_str(), 0755);
        for (const char* name : {"open", "closed", "closed-with-file", "cfg", "home"}) {
            fs::create_directory(root / name);
            chmod((root / name).c_str(), 0777);
        }
        std::ofstream(root / "closed-with-file" / "prog.INI") << "[Center]\nCenterX=1\n";
        chmod((root / "closed").c_str(), 0555);
        chmod((root / "closed-with-file").c_str(), 0555);
    }
    void TearDown() override
    {
        chmod((root / "closed").c_str(), 0755);
        chmod((root / "closed-with-file").c_str(), 0755);
    }
    std::string At(const std::string& relative) const { return (root / relative).string(); }

    TempDir folder;
    fs::path root = folder.Path();
};

TEST_F(FileBesideExecutableTest, MovesToTheConfigFolderOnlyWhereTheUserCannotWrite)
{
    struct Case {
        std::string beside;
        std::optional<std::string> xdg;
        std::optional<std::string> home;
        std::string expected;
    };
    const std::vector<Case> cases = {
        // A copy run from a build folder or a stick the user may write to.
        {At("open/prog.INI"), At("cfg"), At("home"), At("open/prog.INI")},
        // An installed program.
        {At("closed/prog.INI"), At("cfg"), At("home"), At("cfg/Vandermolt/prog.INI")},
        {At("closed/prog.INI"), std::nullopt, At("home"), At("home/.config/Vandermolt/prog.INI")},
        {At("closed/prog.INI"), "relative", At("home"), At("home/.config/Vandermolt/prog.INI")},
        // A file beside an installed program is everybody's default, never
        // the one a user's changes are written to.
        {At("closed-with-file/prog.INI"), At("cfg"), At("home"), At("cfg/Vandermolt/prog.INI")},
        // Nowhere to go: no place at all, never beside the program.
        {At("closed/prog.INI"), "relative", std::nullopt, ""},
        {At("no-such-folder/prog.INI"), At("cfg"), At("home"), At("no-such-folder/prog.INI")},
    };
    // Each answer on a line of its own, from a process that is not the
    // superuser: the superuser may write to every one of these folders. No
    // umask narrows the folders it makes.
    const std::string answers = RunAsOrdinaryUser([&] {
        ::umask(0);
        std::string out;
        for (const Case& c : cases)
            out += platform::FileBesideExecutable(c.beside, c.xdg ? c.xdg->c_str() : nullptr,
                                                  c.home ? c.home->c_str() : nullptr) +
                   "\n";
        return out;
    });
    std::string expected;
    for (const Case& c : cases)
        expected += c.expected + "\n";
    EXPECT_EQ(answers, expected);
    EXPECT_TRUE(fs::is_directory(root / "cfg" / "Vandermolt")) << "made, so that the file can be written";
    EXPECT_TRUE(fs::is_directory(root / "home" / ".config" / "Vandermolt"));
    for (const char* made : {"cfg/Vandermolt", "home/.config", "home/.config/Vandermolt"}) {
        struct stat st;
        ASSERT_EQ(::stat((root / made).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0700u) << made << " is the user's own from the start";
    }
}

// Whatever the umask, a folder made is 0700: never wider, nor narrower than
// its user needs; folders that were there keep their modes.
TEST(MakePrivateFoldersTest, EveryFolderMadeIsTheUsersOwn)
{
    TempDir dir;
    ::chmod(dir.Path().c_str(), 0755);
    for (const mode_t mask : {0000, 0022, 0277}) {
        SCOPED_TRACE(mask);
        const fs::path folder = dir.Path() / ("m" + std::to_string(mask)) / "a" / "b";
        const mode_t old = ::umask(mask);
        const int result = platform::MakePrivateFolders(folder.string());
        ::umask(old);
        ASSERT_EQ(result, 0);
        for (const fs::path& made : {folder.parent_path().parent_path(), folder.parent_path(), folder}) {
            struct stat st;
            ASSERT_EQ(::stat(made.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, 0700u) << made;
        }
    }
    struct stat st;
    ASSERT_EQ(::stat(dir.Path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u) << "a folder that was there keeps its mode";
    WriteText(dir / "file", "x");
    EXPECT_EQ(platform::MakePrivateFolders(dir / "file/sub"), ENOTDIR);
}

// A HOME that is not there (a service account's /nonexistent, a home never
// made) is the system's to make: nothing under it is made, any user's run.
TEST(MakePrivateFoldersTest, AHomeThatIsNotThereIsNotMade)
{
    TempDir dir;
    const fs::path home = dir.Path() / "gone";
    const ScopedEnvironmentVariable variable("HOME", home.string());
    for (const fs::path& folder : {home, home / ".config" / "Vandermolt", home / "." / "x"}) {
        EXPECT_EQ(platform::MakePrivateFolders(folder.string()), ENOENT) << folder;
        EXPECT_EQ(platform::MakeFolders(folder.string(), 0755), ENOENT) << folder;
    }
    EXPECT_FALSE(fs::exists(home));
    // Elsewhere, and under it once it is there, folders are made as before.
    EXPECT_EQ(platform::MakePrivateFolders((dir.Path() / "gone-not" / "x").string()), 0);
    fs::create_directory(home);
    EXPECT_EQ(platform::MakePrivateFolders((home / ".config" / "Vandermolt").string()), 0);
    EXPECT_TRUE(fs::is_directory(home / ".config" / "Vandermolt"));
}

TEST_F(FileBesideExecutableTest, TheSuperuserKeepsTheFileBesideAnExecutableOutsideTheSystemsFolders)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only the superuser may write to every folder";
    EXPECT_EQ(platform::FileBesideExecutable(At("closed/prog.INI"), At("cfg").c_str(), nullptr),
              At("closed/prog.INI"));
    EXPECT_FALSE(fs::exists(root / "cfg" / "Vandermolt"));
}

// One run as the superuser must not leave a file in /usr/bin that every
// student's later run then fails to write.
TEST_F(FileBesideExecutableTest, BesideAnExecutableUnderTheSystemsFoldersNobodyWrites)
{
    for (const char* beside : {"/usr/bin/prog.INI", "/usr/local/bin/prog.INI", "/opt/prog.INI"}) {
        EXPECT_EQ(platform::FileBesideExecutable(beside, At("cfg").c_str(), nullptr), At("cfg/Vandermolt/prog.INI"))
            << beside;
        EXPECT_EQ(RunAsOrdinaryUser([&] { return platform::FileBesideExecutable(beside, At("cfg").c_str(), nullptr); }),
                  At("cfg/Vandermolt/prog.INI"))
            << beside;
    }
    EXPECT_TRUE(platform::InstalledFolder("/usr/bin/../bin"));
    EXPECT_FALSE(platform::InstalledFolder("/usrx")) << "a prefix counts whole";
    EXPECT_FALSE(platform::InstalledFolder(At("open")));
    EXPECT_FALSE(platform::InstalledFolder(At("no-such-folder"))) << "nothing is installed there";
}

// A program installed under /opt through a link that leads out of the
// system's folders (/opt itself a link on some systems, a package's folder
// linked to another disk) is installed all the same: the superuser's run
// must not leave a file at the link's target either.
TEST_F(FileBesideExecutableTest, AnInstalledFolderReachedThroughALinkStaysInstalled)
{
    const fs::path link = fs::path("/opt") / ("kelmaris-test-" + std::to_string(::getpid()));
    std::error_code error;
    fs::create_directory_symlink(root / "open", link, error);
    if (error)
        GTEST_SKIP() << "no link can be made in /opt: " << error.message();
    struct RemoveLink {
        fs::path path;
        ~RemoveLink() { fs::remove(path); }
    } removeLink{link};
    EXPECT_TRUE(platform::InstalledFolder(link.string()));
    EXPECT_EQ(platform::FileBesideExecutable((link / "prog.INI").string(), At("cfg").c_str(), nullptr),
              At("cfg/Vandermolt/prog.INI"));
}

TEST_F(FileBesideExecutableTest, OnlyAFileBesideAnInstalledProgramIsShared)
{
    std::ofstream(root / "open" / "prog.INI") << "[Center]\nCenterX=1\n";
    const std::string answers = RunAsOrdinaryUser([&] {
        std::string out;
        for (const char* beside : {"closed-with-file/prog.INI", "closed/prog.INI", "open/prog.INI"})
            out += platform::SharedFileBesideExecutable(At(beside)) + "\n";
        return out;
    });
    EXPECT_EQ(answers, At("closed-with-file/prog.INI") + "\n\n\n");
}

} // namespace
