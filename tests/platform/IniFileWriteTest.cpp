/*
 * Drives TIniFile against real files in temporary folders and checks what the disk holds
 * afterwards. A write or a batch that fails must raise EWriteError and leave the old content in
 * place, and a batch reaches the disk only at its outermost EndUpdate. Failures are forced by a
 * file size limit or by a folder standing at the file's path. The last test lets several processes
 * write to one file and expects all their keys in it.
 */
#include "platform/settings/IniFile.h"

#include "SettingsFiles.h"

#include <gtest/gtest.h>

#include <vector>

#include <unistd.h>

using platform::TIniFile;
using namespace settingstest;

namespace {

// A calibration file after another program's section, 3033 bytes.
std::string BigFile()
{
    std::string text = "[Notes]\n";
    while (text.size() < 2900)
        text += "Line" + std::to_string(text.size()) + "=some text that is kept\n";
    const std::string range = "[Range]\nMaxZ=1\n";
    // The loop ends with 2900 to 2931 bytes, as a line has at most 32, so pad is at least 87 and
    // pad - 3 cannot wrap around. The 3 stand for "; " and the line end around the dashes.
    const std::size_t pad = 3033 - text.size() - range.size();
    return text + "; " + std::string(pad - 3, '-') + "\n" + range;
}

TEST(IniFileWriteTest, WriteBeyondAFileSizeLimitKeepsTheOldFile)
{
    TempDir dir;
    const std::string file = dir / "pintaval.INI";
    const std::string old = BigFile();
    ASSERT_EQ(old.size(), 3033u);
    WriteText(file, old);
    // The old 3033 bytes are already over this limit, so writing the whole file anew cannot
    // succeed.
    const int result = WithFileSizeLimit(2048, [&] {
        try {
            TIniFile(file).WriteInteger("Range", "MaxZ", 32000);
        } catch (const TIniFile::EWriteError& e) {
            return std::string(e.what()) == "Unable to write to " + file ? 0 : 1;
        }
        return 2;  // no error raised
    });
    EXPECT_EQ(result, 0) << "1: wrong message, 2: no error";
    EXPECT_EQ(ReadText(file), old);
    EXPECT_EQ(CountFiles(dir.Path(), ".pintaval.INI.tmp"), 0);
}

TEST(IniFileWriteTest, BatchWritesOnceAtTheEnd)
{
    TempDir dir;
    const std::string file = dir / "a.INI";
    WriteText(file, "; mine\r\n[Range]\r\nMaxZ=1\r\n");
    TIniFile ini(file);
    ini.BeginUpdate();
    ini.WriteInteger("Range", "MaxZ", 2);
    ini.BeginUpdate();
    ini.WriteInteger("Center", "CenterX", 3);
    ini.EndUpdate();
    EXPECT_EQ(ReadText(file), "; mine\r\n[Range]\r\nMaxZ=1\r\n") << "nothing written before the outermost end";
    EXPECT_EQ(ini.ReadInteger("Range", "MaxZ", 0), 2) << "reads see the batch";
    // Names match whatever their case, and this section is not yet on disk.
    EXPECT_EQ(ini.ReadInteger("center", "centerx", 0), 3);
    ini.EndUpdate();
    EXPECT_EQ(ReadText(file), "; mine\r\n[Range]\r\nMaxZ=2\r\n\r\n[Center]\r\nCenterX=3\r\n");
    ini.EndUpdate();  // unbalanced: nothing happens
    EXPECT_EQ(ini.ReadInteger("Range", "MaxZ", 0), 2);
}

TEST(IniFileWriteTest, FailedBatchRaisesAtTheEndAndKeepsTheOldFile)
{
    TempDir dir;
    const std::string file = dir / "a.INI";
    const std::string old = BigFile();
    WriteText(file, old);
    // Each key alone would still fit under the limit; the batch as a whole
    // does not, and nothing of it may reach the file.
    const int result = WithFileSizeLimit(old.size() + 20, [&] {
        TIniFile ini(file);
        ini.BeginUpdate();
        // A line such as Key0=-32767 takes 12 bytes with its line end: one makes 3045, within the
        // limit of 3053, but eight make 3129.
        for (int k = 0; k < 8; ++k)
            ini.WriteInteger("Range", "Key" + std::to_string(k), -32767);
        try {
            ini.EndUpdate();
        } catch (const TIniFile::EWriteError& e) {
            return std::string(e.what()) == "Unable to write to " + file ? 0 : 1;
        }
        return 2;
    });
    EXPECT_EQ(result, 0) << "1: wrong message, 2: no error";
    EXPECT_EQ(ReadText(file), old);
}

TEST(IniFileWriteTest, UnreadableFileFailsTheBatchAtItsFirstWrite)
{
    TempDir dir;
    const std::string file = dir / "a.INI";
    // A folder at the path cannot be read as a file. The constructor still raises nothing; the
    // first write does, and the EndUpdate after it must stay quiet.
    std::filesystem::create_directory(file);
    TIniFile ini(file);
    ini.BeginUpdate();
    EXPECT_THROW(ini.WriteInteger("Range", "MaxZ", 1), TIniFile::EWriteError);
    ini.EndUpdate();
    EXPECT_TRUE(std::filesystem::is_directory(file));
}

// Programs writing one calibration file at once (a console and the demo
// from one folder, or two consoles): each keeps what the others wrote, also
// what they wrote after it had read the file.
TEST(IniFileWriteTest, WritersOfOneFileLoseNothing)
{
    TempDir dir;
    const std::string file = dir / "a.INI";
    WriteText(file, "[Range]\nMaxZ=1\n");
    constexpr int Writers = 3;
    constexpr int Keys = 8;
    int start[2];
    ASSERT_EQ(::pipe(start), 0);
    std::vector<pid_t> writers;
    for (int w = 0; w < Writers; ++w) {
        writers.push_back(StartChild([&] {
            ::close(start[1]);
            TIniFile ini(file);  // read before any of the others wrote
            char go;
            // No byte is ever sent: read returns 0 once every write end is closed, which cannot
            // happen before the parent has started all the writers and closed its own. A child
            // keeping start[1] open would block them all for good.
            if (::read(start[0], &go, 1) != 0)
                return 2;
            for (int k = 0; k < Keys; ++k)
                ini.WriteInteger("W" + std::to_string(w), "K" + std::to_string(k), w * 100 + k);
            return 0;
        }));
    }
    ::close(start[0]);
    ::close(start[1]);
    for (pid_t writer : writers)
        EXPECT_EQ(WaitForChild(writer), 0);
    const TIniFile ini(file);
    EXPECT_EQ(ini.ReadInteger("Range", "MaxZ", 0), 1);
    // Each value tells its writer and key, so K7 of writer 2 must read 207; a lost key would show
    // as the default -1.
    for (int w = 0; w < Writers; ++w)
        for (int k = 0; k < Keys; ++k)
            EXPECT_EQ(ini.ReadInteger("W" + std::to_string(w), "K" + std::to_string(k), -1), w * 100 + k)
                << "W" << w << " K" << k;
}

} // namespace
