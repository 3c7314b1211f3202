#include "JoystickFixture.h"

#include "platform/settings/IniFile.h"

#include "tests/platform/SettingsFiles.h"

namespace {

using CalibrationFileLimitTest = JoystickFixture;

// A calibration file with a section of notes before it, filled up to the
// limit so that the first of the eight keys would still fit but not all.
TEST_F(CalibrationFileLimitTest, SaveThatDoesNotFitLeavesTheOldFileWhole)
{
    std::string old = "[Notes]\n";
    while (old.size() < 3000)
        old += "Line" + std::to_string(old.size()) + "=kept\n";
    old += "[Range]\nMaxLeftUPX=1\n[Center]\nCenterX=1\n";
    WriteText(iniFile, old);
    auto j = Make();
    j->SetCalAutoSave(false);
    const int result = settingstest::WithFileSizeLimit(old.size() + 25, [&] {
        try {
            j->SaveCalibration();
        } catch (const platform::TIniFile::EWriteError& e) {
            return std::string(e.what()) == "Unable to write to " + iniFile ? 0 : 1;
        }
        return 2;
    });
    EXPECT_EQ(result, 0) << "1: wrong message, 2: no error";
    EXPECT_EQ(ReadText(iniFile), old);
}

} // namespace
