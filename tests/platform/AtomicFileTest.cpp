#include "platform/settings/AtomicFile.h"

#include "SettingsFiles.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>

using platform::AtomicFile;
using namespace settingstest;

namespace {

mode_t ModeOf(const std::string& file)
{
    struct stat st;
    return ::stat(file.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST(AtomicFileTest, ReplacesTheWholeFileAndKeepsItsPermissions)
{
    TempFolder dir;
    const std::string file = dir / "a.reg";
    WriteText(file, std::string(5000, 'x'));
    ::chmod(file.c_str(), 0640);
    ASSERT_EQ(AtomicFile::Replace(file, "short"), 0);
    EXPECT_EQ(ReadText(file), "short");
    EXPECT_EQ(ModeOf(file), 0640u);
    EXPECT_EQ(CountFiles(dir.path(), ".a.reg.tmp"), 0) << "no temporary file left";
}

TEST(AtomicFileTest, NewFileGetsTheUsualPermissions)
{
    TempFolder dir;
    const std::string file = dir / "new.reg";
    const mode_t old = ::umask(022);
    const int result = AtomicFile::Replace(file, "x");
    ::umask(old);
    ASSERT_EQ(result, 0);
    EXPECT_EQ(ModeOf(file), 0644u);
}

TEST(AtomicFileTest, SymbolicLinkStaysAndItsTargetIsReplaced)
{
    TempFolder dir;
    std::filesystem::create_directory(dir / "real");
    WriteText(dir / "real/a.reg", "old");
    std::filesystem::create_symlink("real/a.reg", dir / "link.reg");
    ASSERT_EQ(AtomicFile::Replace(dir / "link.reg", "new"), 0);
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.reg"));
    EXPECT_EQ(ReadText(dir / "real/a.reg"), "new");
    EXPECT_EQ(AtomicFile::Target(dir / "link.reg"), dir / "real/a.reg");
}

TEST(AtomicFileTest, FailedWriteLeavesTheOldFileAndNoTemporaryFile)
{
    TempFolder dir;
    const std::string file = dir / "a.reg";
    const std::string old(3033, 'o');
    WriteText(file, old);
    // The new content does not fit under the limit: as with a full disk,
    // the write fails part way.
    const int result = WithFileSizeLimit(2048, [&] { return AtomicFile::Replace(file, std::string(4000, 'n')); });
    EXPECT_EQ(result, EFBIG);
    EXPECT_EQ(ReadText(file), old);
    EXPECT_EQ(CountFiles(dir.path(), ".a.reg.tmp"), 0);

    EXPECT_EQ(AtomicFile::Replace(dir / "no-such-folder/a.reg", "x"), ENOENT);
}

TEST(AtomicFileTest, ReadTellsAMissingFileFromAnUnreadableOne)
{
    TempFolder dir;
    std::string content = "stale";
    EXPECT_EQ(AtomicFile::Read(dir / "missing", content), AtomicFile::ReadResult::Missing);
    EXPECT_EQ(content, "");
    std::filesystem::create_directory(dir / "folder");
    EXPECT_EQ(AtomicFile::Read(dir / "folder", content), AtomicFile::ReadResult::Failed);
    WriteText(dir / "f", std::string("a\0b\r\n", 5));
    EXPECT_EQ(AtomicFile::Read(dir / "f", content), AtomicFile::ReadResult::Ok);
    EXPECT_EQ(content, std::string("a\0b\r\n", 5));
}

} // namespace
