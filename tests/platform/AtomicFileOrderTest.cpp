// The order in which a settings file is replaced: the new file is flushed to
// the disk before it takes the old one's name, and the folder after. A kill
// cannot tell these orders apart (the page cache survives it), a power cut
// can: a rename that reaches the disk before the data leaves an empty file.
// This program stands in for the C library's fsync and rename, which the
// settings code resolves to before the library's own, and writes down each
// call made while a test records.

#include "platform/settings/AtomicFile.h"
#include "platform/settings/Registry.h"

#include "SettingsFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <dlfcn.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// What was done to the file under test while recording.
struct Journal {
    bool recording = false;
    std::string file;    // the settings file
    std::string folder;  // its folder
    std::vector<std::string> steps;
};

Journal& TheJournal()
{
    static Journal journal;
    return journal;
}

std::string PathOfDescriptor(int fd)
{
    char path[4096];
    const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
}

std::string FolderOf(const std::string& path)
{
    return path.substr(0, path.rfind('/'));
}

template <typename Fn>
Fn Real(const char* name)
{
    return reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" int fsync(int fd)
{
    static const auto real = Real<int (*)(int)>("fsync");
    Journal& j = TheJournal();
    if (j.recording) {
        const std::string path = PathOfDescriptor(fd);
        struct stat st {};
        ::fstat(fd, &st);
        if (path == j.folder)
            j.steps.push_back("fsync folder");
        else if (path == j.file)
            j.steps.push_back("fsync the file itself");
        else if (FolderOf(path) == j.folder)
            j.steps.push_back("fsync new file of " + std::to_string(st.st_size) + " bytes");
        else
            j.steps.push_back("fsync " + path);
    }
    return real(fd);
}

extern "C" int rename(const char* from, const char* to) noexcept
{
    static const auto real = Real<int (*)(const char*, const char*)>("rename");
    Journal& j = TheJournal();
    if (j.recording) {
        if (to == j.file && FolderOf(from) == j.folder)
            j.steps.push_back("rename new file over the file");
        else
            j.steps.push_back(std::string("rename ") + from + " to " + to);
    }
    return real(from, to);
}

namespace {

using platform::AtomicFile;
using platform::TRegistry;
using namespace settingstest;

class AtomicFileOrderTest : public testing::Test {
protected:
    TempDir dir;

    void Record(const std::string& file)
    {
        // The folder as the kernel names it (the temporary folder may be
        // reached through a link).
        const std::string real = std::filesystem::weakly_canonical(file).string();
        TheJournal() = Journal{true, real, FolderOf(real), {}};
    }
    std::vector<std::string> Recorded()
    {
        TheJournal().recording = false;
        return TheJournal().steps;
    }
    void TearDown() override { TheJournal() = Journal{}; }
};

TEST_F(AtomicFileOrderTest, NewFileIsOnTheDiskBeforeItTakesTheNameAndTheFolderAfter)
{
    const std::string file = dir / "a.reg";
    WriteText(file, "old");
    Record(file);
    ASSERT_EQ(AtomicFile::Replace(file, "new content"), 0);
    EXPECT_EQ(Recorded(), (std::vector<std::string>{"fsync new file of 11 bytes", "rename new file over the file",
                                                    "fsync folder"}));
    EXPECT_EQ(ReadText(file), "new content");
}

TEST_F(AtomicFileOrderTest, TwelveValuesWrittenInABatchReplaceTheFileOnce)
{
    // In a configuration folder that does not exist yet, as on a first start.
    const std::string file = dir / "Vandermolt/Kelmaris.reg";
    TRegistry reg(file);
    ASSERT_TRUE(reg.OpenKey(Key, true));
    Record(file);
    reg.BeginUpdate();
    for (int k = 0; k < 8; ++k)
        reg.WriteFloat("Double" + std::to_string(k), k / 8.0);
    for (int k = 0; k < 4; ++k)
        reg.WriteInteger("Integer" + std::to_string(k), -k);
    reg.EndUpdate();
    const std::vector<std::string> steps = Recorded();
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "rename new file over the file"), 1)
        << testing::PrintToString(steps);
}

} // namespace
