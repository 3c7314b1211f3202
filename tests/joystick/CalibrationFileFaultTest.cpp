// The calibration file damaged the ways files get damaged: a number too big
// for its kind typed in by hand, the file cut short in the middle of a line,
// overwritten with binary garbage. Loading never fails and gives each value
// from the file or its default; the next save leaves a file that loads back
// whole.
#include "joystick/Joystickex.h"
#include "platform/settings/IniFile.h"

#include "JoystickFixture.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <random>
#include <string>

#include <unistd.h>

namespace {

const Calibration Saved{-5, 17, 65000, 64000, 1234, -77, 31000, 32001};
const Calibration Defaults{-32767, -32767, 32767, 32767, 32000, 0, 0, 0};

std::array<std::int32_t, 8> Fields(const Calibration& c)
{
    return {c.MaxLeftUPX, c.MaxLeftUPy, c.MaxrightDownx, c.MaxrightDowny, c.MaxZ, c.MinZ, c.CenterX, c.CenterY};
}

class CalibrationFileFaultTest : public JoystickFixture {
protected:
    // What a fresh component loads from the file as it is.
    Calibration LoadFile()
    {
        auto j = Make();
        j->SetCalAutoSave(false);
        j->LoadCalibration();
        return Calibration::Of(*j);
    }

    // A component holding Saved writes its calibration into whatever the
    // file is now; a fresh one must load exactly that back.
    void SaveOverAndCheck(const std::string& what)
    {
        {
            auto j = Make();
            j->SetCalAutoSave(false);
            Load(*j, Saved);
            WriteText(iniFile, what);
            j->SaveCalibration();
        }
        EXPECT_EQ(LoadFile(), Saved) << "the save repairs the file";
    }
};

TEST_F(CalibrationFileFaultTest, NumberTooBigForItsKindGivesTheDefault)
{
    struct Case {
        const char* line;  // in [Range]
        std::int32_t maxZ;
    };
    const Case cases[] = {
        {"MaxZ=2147483647", 2147483647},   {"MaxZ=-2147483648", -2147483647 - 1},
        {"MaxZ=2147483648", 32000},        {"MaxZ=-2147483649", 32000},
        {"MaxZ=99999999999999999999", 32000}, {"MaxZ=0xFFFFFFFF", -1},
        {"MaxZ=0x100000000", 32000},       {"MaxZ=$1FFFFFFFF", 32000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        WriteText(iniFile, std::string("[Range]\nMaxLeftUPX=-5\n") + c.line + "\nMinZ=-77\n");
        Calibration expected = Defaults;
        expected.MaxLeftUPX = -5;
        expected.MinZ = -77;
        expected.MaxZ = c.maxZ;
        EXPECT_EQ(LoadFile(), expected);
    }
    SaveOverAndCheck("[Range]\nMaxZ=2147483648\n");
}

TEST_F(CalibrationFileFaultTest, FileCutAnywhereLoadsWhatIsWholeAndTheNextSaveRepairsIt)
{
    {
        auto j = Make();
        j->SetCalAutoSave(false);
        Load(*j, Saved);
        std::filesystem::remove(iniFile);
        j->SaveCalibration();
    }
    const std::string whole = ReadText(iniFile);
    const auto saved = Fields(Saved);
    const auto defaults = Fields(Defaults);
    // Where each key's line begins and ends, in the order of Fields.
    const char* const keys[] = {"MaxLeftUPX=", "MaxLeftUPy=", "MaxrightDownx=", "MaxrightDowny=",
                                "MaxZ=",       "MinZ=",       "CenterX=",      "CenterY="};

    for (std::size_t cut = 0; cut <= whole.size(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut) + " after '" + whole.substr(0, cut) + "'");
        WriteText(iniFile, whole.substr(0, cut));
        const auto loaded = Fields(LoadFile());
        for (std::size_t i = 0; i < 8; ++i) {
            const std::size_t begin = whole.find(keys[i]);
            const std::size_t valueBegin = begin + std::string(keys[i]).size();
            const std::size_t end = whole.find('\n', begin);
            if (cut >= end) {
                EXPECT_EQ(loaded[i], saved[i]) << keys[i];
            } else if (cut <= valueBegin) {
                EXPECT_EQ(loaded[i], defaults[i]) << keys[i];
            } else {
                // Cut within the number: what is left of it, or the default
                // when that is no number (a lone minus sign).
                const std::string left = whole.substr(valueBegin, cut - valueBegin);
                EXPECT_EQ(loaded[i], left == "-" ? defaults[i] : std::stoi(left)) << keys[i];
            }
        }
        SaveOverAndCheck(whole.substr(0, cut));
    }
}

TEST_F(CalibrationFileFaultTest, BinaryGarbageGivesTheDefaultsAndIsKeptBeforeTheSavedValues)
{
    // Bytes of every value, line ends and NULs among them; no '[' so that no
    // section can arise by chance.
    std::mt19937 random(12345);
    std::string garbage;
    for (int i = 0; i < 4096; ++i) {
        char c = static_cast<char>(random() & 0xFF);
        garbage += c == '[' ? '\0' : c;
    }
    WriteText(iniFile, garbage);
    EXPECT_EQ(LoadFile(), Defaults);
    SaveOverAndCheck(garbage);
    EXPECT_EQ(ReadText(iniFile).substr(0, garbage.size()), garbage) << "bytes the file does not understand stay";
}

// A calibration file that never ends (a link to /dev/zero) or is far larger
// than any calibration (a sparse file of 2 GiB) loads as the defaults,
// without running out of memory, and a save leaves the huge one as it is.
// (No save goes near /dev/zero: a fault would replace the machine's device.
// Saves over what is no regular file are refused in the settings tests.)
TEST_F(CalibrationFileFaultTest, EndlessOrHugeFileGivesTheDefaultsAndIsLeftAlone)
{
    std::filesystem::create_symlink("/dev/zero", iniFile);
    EXPECT_EQ(LoadFile(), Defaults);

    std::filesystem::remove(iniFile);
    WriteText(iniFile, "[Range]\nMaxZ=5\n");
    const auto huge = std::int64_t{2} << 30;
    ASSERT_EQ(::truncate(iniFile.c_str(), huge), 0);
    EXPECT_EQ(LoadFile(), Defaults);
    auto j = Make();
    j->SetCalAutoSave(false);
    EXPECT_THROW(j->SaveCalibration(), platform::TIniFile::EWriteError);
    EXPECT_EQ(std::filesystem::file_size(iniFile), static_cast<std::uintmax_t>(huge));
}

} // namespace
