// What stands at a settings or calibration path is only read or replaced
// when it is a regular file of this user, found directly or through links of
// this user. Anything else is refused with the accessor's own error, and
// nothing is renamed, created or blocked on. Devices are stood for by FIFOs
// and folders of the test's own: a fault here must never replace a real
// device of the machine the tests run on.
#include "platform/settings/AtomicFile.h"
#include "platform/settings/IniFile.h"
#include "platform/settings/Registry.h"

#include "SettingsFiles.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using platform::AtomicFile;
using platform::TIniFile;
using platform::TRegistry;
using namespace settingstest;

namespace {

const std::string RegistryText = "REGEDIT4\n\n" + KeyLine + "\n\"V\"=dword:00000005\n";
const std::string IniText = "[Range]\nMaxZ=5\n";

// Everything under folder: kind, mode, owner, and a file's content or a
// link's target.
std::map<std::string, std::string> Snapshot(const std::filesystem::path& folder)
{
    std::map<std::string, std::string> all;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        struct stat st;
        if (::lstat(entry.path().c_str(), &st) != 0)
            continue;
        std::ostringstream what;
        what << std::oct << st.st_mode << " " << std::dec << st.st_uid;
        if (S_ISREG(st.st_mode))
            what << " " << ReadText(entry.path());
        else if (S_ISLNK(st.st_mode))
            what << " -> " << std::filesystem::read_symlink(entry.path()).string();
        all[entry.path().string()] = what.str();
    }
    return all;
}

// Runs body in a child that a blocking open would hold: the alarm ends it.
int WithoutBlocking(const std::function<int()>& body, bool asOrdinaryUser = false)
{
    return RunInChild([&] {
        ::alarm(10);
        if (asOrdinaryUser && !BecomeOrdinaryUser())
            return CannotDropPrivileges;
        return body();
    });
}

struct PathKind {
    const char* name;
    // Makes the path in the folder, the file it holds having this content.
    std::function<void(const TempDir&, const std::string& path, const std::string& content)> make;
    bool usable;             // read and replaced through the link
    bool needsRoot = false;  // another user only the superuser can stand for
    bool asOrdinaryUser = false;
};

const PathKind Kinds[] = {
    {"link to a regular file",
     [](const TempDir& d, const std::string& p, const std::string& c) {
         WriteText(d / "real", c);
         std::filesystem::create_symlink("real", p);
     },
     true},
    {"FIFO, as a device stands for",
     [](const TempDir&, const std::string& p, const std::string&) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, false},
    {"link to a FIFO",
     [](const TempDir& d, const std::string& p, const std::string&) {
         ASSERT_EQ(::mkfifo((d / "fifo").c_str(), 0600), 0);
         std::filesystem::create_symlink("fifo", p);
     },
     false},
    {"link to a folder",
     [](const TempDir& d, const std::string& p, const std::string&) {
         std::filesystem::create_directory(d / "folder");
         std::filesystem::create_symlink("folder", p);
     },
     false},
    {"dangling link",
     [](const TempDir&, const std::string& p, const std::string&) {
         std::filesystem::create_symlink("no-such-folder/file", p);
     },
     false},
    {"loop of links",
     [](const TempDir& d, const std::string& p, const std::string&) {
         std::filesystem::create_symlink("other", p);
         std::filesystem::create_symlink(std::filesystem::path(p).filename(), d / "other");
     },
     false},
    {"link of another user to the superuser's file",
     [](const TempDir& d, const std::string& p, const std::string& c) {
         WriteText(d / "root-only", c);
         ::chmod((d / "root-only").c_str(), 0600);
         std::filesystem::create_symlink("root-only", p);
         ASSERT_EQ(::lchown(p.c_str(), OrdinaryUserId, OrdinaryUserId), 0);
     },
     false, true},
    {"another user's file that anyone may write, as an ordinary user",
     [](const TempDir& d, const std::string& p, const std::string& c) {
         WriteText(p, c);
         ::chmod(p.c_str(), 0666);
         ::chmod(d.Path().c_str(), 0777);
     },
     false, true, true},
};

void PrintTo(const PathKind& kind, std::ostream* out)
{
    *out << kind.name;
}

class SettingsPathTest : public testing::TestWithParam<PathKind> {
protected:
    void SetUp() override
    {
        if (GetParam().needsRoot && ::geteuid() != 0)
            GTEST_SKIP() << "only the superuser can make a file or link of another user";
    }
    TempDir dir;
};

TEST_P(SettingsPathTest, RegistryUsesOnlyARegularFileOfItsUser)
{
    const PathKind& kind = GetParam();
    const std::string file = dir / "Kelmaris.reg";
    kind.make(dir, file, RegistryText);
    const auto before = Snapshot(dir.Path());
    const int result = WithoutBlocking(
        [&] {
            TRegistry reg(file);
            const bool opened = reg.OpenKey(Key, true);
            if (kind.usable) {
                if (!opened || reg.ReadInteger("V") != 5)
                    return 1;
                reg.WriteInteger("V", 6);
                return reg.ReadInteger("V") == 6 ? 0 : 2;
            }
            // The key of a file that may be read opens, but nothing is
            // written to it.
            try {
                reg.WriteInteger("V", 6);
                return 4;
            } catch (const platform::ERegistryException& e) {
                return std::string(e.what()) == "Failed to set data for 'V'" ? 0 : 5;
            }
        },
        kind.asOrdinaryUser);
    EXPECT_EQ(result, 0);
    if (kind.usable) {
        EXPECT_TRUE(std::filesystem::is_symlink(file));
        EXPECT_NE(ReadText(dir / "real").find("\"V\"=dword:00000006"), std::string::npos);
    } else {
        EXPECT_EQ(Snapshot(dir.Path()), before) << "nothing renamed, replaced or created";
    }
}

TEST_P(SettingsPathTest, IniFileUsesOnlyARegularFileOfItsUser)
{
    const PathKind& kind = GetParam();
    const std::string file = dir / "pintaval.INI";
    kind.make(dir, file, IniText);
    const auto before = Snapshot(dir.Path());
    const int result = WithoutBlocking(
        [&] {
            TIniFile ini(file);
            const int read = ini.ReadInteger("Range", "MaxZ", 7);
            try {
                ini.WriteInteger("Range", "MaxZ", 6);
            } catch (const TIniFile::EWriteError& e) {
                return !kind.usable && std::string(e.what()) == "Unable to write to " + file ? 0 : 1;
            }
            return kind.usable && read == 5 && TIniFile(file).ReadInteger("Range", "MaxZ", 7) == 6 ? 0 : 2;
        },
        kind.asOrdinaryUser);
    EXPECT_EQ(result, 0);
    if (kind.usable) {
        EXPECT_TRUE(std::filesystem::is_symlink(file));
        EXPECT_EQ(ReadText(dir / "real"), "[Range]\nMaxZ=6\n");
    } else {
        EXPECT_EQ(Snapshot(dir.Path()), before) << "nothing renamed, replaced or created";
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, SettingsPathTest, testing::ValuesIn(Kinds), [](const auto& info) {
    std::string name;
    for (const char* c = info.param.name; *c; ++c)
        if (std::isalnum(static_cast<unsigned char>(*c)))
            name += *c;
    return name;
});

// An endless source or a huge file is refused before it is read whole: the
// program neither runs out of memory nor waits.
TEST(SettingsSizeTest, EndlessOrOverLimitFileIsRefused)
{
    TempDir dir;
    std::filesystem::create_symlink("/dev/zero", dir / "endless.INI");
    WriteText(dir / "huge.INI", IniText);
    ASSERT_EQ(::truncate((dir / "huge.INI").c_str(), AtomicFile::MaxSize + 1), 0);  // sparse
    WriteText(dir / "at-limit.INI", IniText);
    ASSERT_EQ(::truncate((dir / "at-limit.INI").c_str(), AtomicFile::MaxSize), 0);
    for (const char* name : {"endless.INI", "huge.INI"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(WithoutBlocking([&] {
                      std::string content;
                      if (AtomicFile::Read(dir / name, content) != AtomicFile::ReadResult::Failed)
                          return 1;
                      TIniFile ini(dir / name);
                      if (ini.ReadInteger("Range", "MaxZ", 7) != 7)
                          return 2;
                      TRegistry reg(dir / name);
                      return reg.OpenKey(Key, false) ? 3 : 0;
                  }),
                  0);
    }
    TIniFile ini(dir / "at-limit.INI");
    EXPECT_EQ(ini.ReadInteger("Range", "MaxZ", 7), 5) << "a file at the limit is still read";
}

} // namespace

// A link to a regular file that is no registry export: the old text is kept
// aside and the settings are written where the link leads, the link still
// leading there.
TEST(SettingsLinkTest, ALinkToAFileThatIsNoRegistryExportStillTakesTheSettings)
{
    TempDir dir;
    const auto real = dir.Path() / "dotfiles" / "Kelmaris.reg";
    std::filesystem::create_directories(real.parent_path());
    std::ofstream(real, std::ios::binary) << "not a registry file\n";
    const auto link = dir.Path() / "Kelmaris.reg";
    std::filesystem::create_symlink(real, link);
    {
        TRegistry r(link.string());
        ASSERT_TRUE(r.OpenKey(Key, true));
        EXPECT_NO_THROW(r.WriteInteger("V", 7));
    }
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    TRegistry again(link.string());
    ASSERT_TRUE(again.OpenKey(Key, false));
    EXPECT_EQ(again.ReadInteger("V"), 7);
    int kept = 0;
    for (const auto& entry : std::filesystem::directory_iterator(real.parent_path()))
        kept += entry.path().filename().string().find("Kelmaris.reg.bad-") == 0;
    EXPECT_EQ(kept, 1) << "the old text kept aside";
}
