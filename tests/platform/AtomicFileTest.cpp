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
    TempDir dir;
    const std::string file = dir / "a.reg";
    WriteText(file, std::string(5000, 'x'));
    ::chmod(file.c_str(), 0640);
    ASSERT_EQ(AtomicFile::Replace(file, "short"), 0);
    EXPECT_EQ(ReadText(file), "short");
    EXPECT_EQ(ModeOf(file), 0640u);
    EXPECT_EQ(CountFiles(dir.Path(), ".a.reg.tmp"), 0) << "no temporary file left";
}

TEST(AtomicFileTest, NewFileGetsTheUsualPermissions)
{
    TempDir dir;
    const std::string file = dir / "new.reg";
    const mode_t old = ::umask(022);
    const int result = AtomicFile::Replace(file, "x");
    ::umask(old);
    ASSERT_EQ(result, 0);
    EXPECT_EQ(ModeOf(file), 0644u);
}

TEST(AtomicFileTest, SymbolicLinkStaysAndItsTargetIsReplaced)
{
    TempDir dir;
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
    TempDir dir;
    const std::string file = dir / "a.reg";
    const std::string old(3033, 'o');
    WriteText(file, old);
    // The new content does not fit under the limit: as with a full disk,
    // the write fails part way.
    const int result = WithFileSizeLimit(2048, [&] { return AtomicFile::Replace(file, std::string(4000, 'n')); });
    EXPECT_EQ(result, EFBIG);
    EXPECT_EQ(ReadText(file), old);
    EXPECT_EQ(CountFiles(dir.Path(), ".a.reg.tmp"), 0);

    EXPECT_EQ(AtomicFile::Replace(dir / "no-such-folder/a.reg", "x"), ENOENT);
}

// A file its user made read-only is kept as it is, although the folder would
// let a new file take its name: writing in place was refused, and so is
// replacing it.
TEST(AtomicFileTest, ReadOnlyFileIsNotReplaced)
{
    TempDir dir;
    const std::string file = dir / "a.INI";
    WriteText(file, "old");
    ::chmod(file.c_str(), 0444);
    const int result = AsOrdinaryUser(dir.Path(), [&] { return AtomicFile::Replace(file, "new"); });
    if (result == CannotDropPrivileges)
        GTEST_SKIP() << "the test cannot run as an ordinary user here";
    EXPECT_EQ(result, EACCES);
    EXPECT_EQ(ReadText(file), "old");
    EXPECT_EQ(ModeOf(file), 0444u);
    EXPECT_EQ(CountFiles(dir.Path(), ".a.INI.tmp"), 0);
}

// A file everyone may write in a folder only its owner may (an installed
// program's calibration file made writable for all): no temporary file can
// go beside it, so the file is rewritten where it stands, and the user is
// told that this write was not atomic.
TEST(AtomicFileTest, WritableFileInAFolderThatTakesNoNewFileIsWrittenInPlace)
{
    TempDir dir;
    const std::string file = dir / "pintaval.INI";
    WriteText(file, "[Range]\nMaxLeftUPX=-32767\nMaxLeftUPy=-32767\n");
    ::chmod(file.c_str(), 0666);
    ::chmod(dir.Path().c_str(), 0555);
    const std::string outcome = RunAsOrdinaryUser([&] {
        testing::internal::CaptureStderr();
        const int result = AtomicFile::Replace(file, "[Range]\nMaxLeftUPX=7\n");
        return std::to_string(result) + "|" + testing::internal::GetCapturedStderr();
    });
    ::chmod(dir.Path().c_str(), 0700);
    ASSERT_EQ(outcome.rfind('<', 0), std::string::npos) << outcome;
    EXPECT_EQ(outcome.substr(0, outcome.find('|')), "0") << outcome;
    EXPECT_NE(outcome.find(file + " was written in place, not atomically"), std::string::npos) << outcome;
    EXPECT_EQ(ReadText(file), "[Range]\nMaxLeftUPX=7\n") << "the whole new text, the old tail cut off";
    EXPECT_EQ(ModeOf(file), 0666u);
    EXPECT_EQ(CountFiles(dir.Path(), ".pintaval.INI.tmp"), 0);
}

// The superuser's program (one started with sudo, keeping the user's
// HOME) does not replace a file of the user's: nothing is replaced across a
// change of owner, so a file someone else controls can never be made to
// stand for the superuser's own.
TEST(AtomicFileTest, AnotherUsersFileIsNotReplaced)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only the superuser can make a file of another user";
    TempDir dir;
    const std::string file = dir / "a.INI";
    WriteText(file, "old");
    ::chmod(file.c_str(), 0666);
    ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
    EXPECT_EQ(AtomicFile::Replace(file, "new"), EPERM);
    EXPECT_EQ(ReadText(file), "old");
    struct stat st;
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(CountFiles(dir.Path(), ".a.INI.tmp"), 0);
}

TEST(AtomicFileTest, ReadTellsAMissingFileFromAnUnreadableOne)
{
    TempDir dir;
    std::string content = "stale";
    EXPECT_EQ(AtomicFile::Read(dir / "missing", content), AtomicFile::ReadResult::Missing);
    EXPECT_EQ(content, "");
    std::filesystem::create_directory(dir / "folder");
    EXPECT_EQ(AtomicFile::Read(dir / "folder", content), AtomicFile::ReadResult::Failed);
    WriteText(dir / "f", std::string("a\0b\r\n", 5));
    EXPECT_EQ(AtomicFile::Read(dir / "f", content), AtomicFile::ReadResult::Ok);
    EXPECT_EQ(content, std::string("a\0b\r\n", 5));
}

// A writer killed in the middle leaves its temporary file; the next write
// removes it once its process is gone. A running writer's file, and names
// that only look alike, stay.
TEST(AtomicFileTest, LeftoverOfAWriterThatNoLongerRunsIsRemoved)
{
    TempDir dir;
    const std::string file = dir / "a.reg";
    WriteText(file, "old");
    const pid_t gone = StartChild([] { return 0; });
    ASSERT_EQ(WaitForChild(gone), 0);
    const std::string dead = dir / (".a.reg.tmp-" + std::to_string(gone) + "-3");
    const std::string running = dir / (".a.reg.tmp-" + std::to_string(::getppid()) + "-0");
    const std::string alike = dir / ".a.reg.tmp-notes";
    const std::string other = dir / (".b.reg.tmp-" + std::to_string(gone) + "-0");
    for (const std::string& f : {dead, running, alike, other})
        WriteText(f, "half a file");
    ASSERT_EQ(AtomicFile::Replace(file, "new"), 0);
    EXPECT_FALSE(std::filesystem::exists(dead));
    EXPECT_TRUE(std::filesystem::exists(running));
    EXPECT_TRUE(std::filesystem::exists(alike));
    EXPECT_TRUE(std::filesystem::exists(other));
    EXPECT_EQ(ReadText(file), "new");
}

} // namespace
