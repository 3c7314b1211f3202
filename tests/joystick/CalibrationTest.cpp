/*
 * Checks how a calibration record travels between memory and an INI file, and which ranges count
 * as usable. Records are compared whole, and written text is compared byte for byte, so a value
 * under the wrong key cannot slip through. The usable-range rule is tested first on plain numbers
 * and on a record, then on file text, where a limit that is missing or no number also disqualifies
 * the range. Files live in a temporary directory made by each test.
 */
#include "joystick/Calibration.h"

#include "platform/settings/IniFile.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

using joystick::TCalibration;
using platform::TIniFile;

namespace {

TEST(CalibrationTest, EveryValueGoesToItsOwnKeyAndComesBack)
{
    TempDir dir;
    const std::string file = dir / "pintaval.INI";
    TCalibration written;
    // The eight values all differ. If writing and reading swapped the same two keys, the round
    // trip would still match, and only the comparison of the text would show it.
    written.CenterX = 31000;
    written.CenterY = 32000;
    written.MaxLeftUPX = -1;
    written.MaxLeftUPy = 2;
    written.MaxrightDownx = 60001;
    written.MaxrightDowny = 60002;
    written.MaxZ = 65535;
    written.MinZ = -7;
    TIniFile ini(file);
    joystick::WriteCalibration(ini, written);
    EXPECT_EQ(ReadText(file), "[Range]\nMaxLeftUPX=-1\nMaxLeftUPy=2\nMaxrightDownx=60001\nMaxrightDowny=60002\n"
                              "MaxZ=65535\nMinZ=-7\n\n[Center]\nCenterX=31000\nCenterY=32000\n");
    EXPECT_EQ(joystick::ReadCalibration(TIniFile(file)), written);
}

TEST(CalibrationTest, AFileWithoutKeysGivesTheDefaults)
{
    TempDir dir;
    const std::string file = dir / "pintaval.INI";
    // The one key present holds no number, so it must fall back to -32767 just as a missing key
    // does.
    WriteText(file, "[Range]\nMaxLeftUPX=x\n");
    TCalibration expected;
    expected.MaxLeftUPX = -32767;
    expected.MaxLeftUPy = -32767;
    expected.MaxrightDownx = 32767;
    expected.MaxrightDowny = 32767;
    // MinZ and the centre are not set here: the defaults for them must equal what a new
    // TCalibration holds.
    expected.MaxZ = 32000;
    EXPECT_EQ(joystick::ReadCalibration(TIniFile(file)), expected);
}

// Either axis alone without a span (a range taken while the stick moved only
// up and down) leaves nothing to steer with.
TEST(CalibrationTest, ARangeIsUsableOnlyWhenBothAxesSpanForwards)
{
    struct Case {
        const char* name;
        std::int32_t left, up, right, down;
        bool usable;
    };
    // A span of one unit is enough: 5 to 6 and 7 to 8 pass, while 100 to 100 on X fails although Y
    // spans 400.
    const Case cases[] = {
        {"both axes", -300, -200, 300, 200, true},
        {"one unit on each", 5, 7, 6, 8, true},
        {"collapsed on X", 100, -200, 100, 200, false},
        {"collapsed on Y", -300, 50, 300, 50, false},
        {"reversed on X", 300, -200, -300, 200, false},
        {"reversed on Y", -300, 200, 300, -200, false},
        {"all 0", 0, 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(joystick::UsableRange(c.left, c.up, c.right, c.down), c.usable) << c.name;
        TCalibration calibration;
        calibration.MaxLeftUPX = c.left;
        calibration.MaxLeftUPy = c.up;
        calibration.MaxrightDownx = c.right;
        calibration.MaxrightDowny = c.down;
        EXPECT_EQ(joystick::UsableRange(calibration), c.usable) << c.name << ", as a calibration";
    }
}

TEST(CalibrationTest, AStoredRangeCountsOnlyWithItsFourLimitsAsNumbers)
{
    struct Case {
        const char* name;
        const char* text;
        bool usable;
    };
    const Case cases[] = {
        {"the four limits", "[Range]\nMaxLeftUPX=1\nMaxLeftUPy=2\nMaxrightDownx=3\nMaxrightDowny=4\n", true},
        {"in other spellings, without Z or centre",
         "[RANGE]\nmaxleftupx=0x0\nMaxLeftUPy=0\nMAXRIGHTDOWNX=65535\nMaxrightDowny=65535\n", true},
        {"one missing", "[Range]\nMaxLeftUPX=1\nMaxrightDownx=3\nMaxrightDowny=4\n", false},
        {"one no number", "[Range]\nMaxLeftUPX=1\nMaxLeftUPy=2\nMaxrightDownx=3\nMaxrightDowny=far\n", false},
        {"collapsed on one axis", "[Range]\nMaxLeftUPX=1\nMaxLeftUPy=4\nMaxrightDownx=3\nMaxrightDowny=4\n", false},
        {"the limits under Center", "[Center]\nMaxLeftUPX=1\nMaxLeftUPy=2\nMaxrightDownx=3\nMaxrightDowny=4\n", false},
    };
    TempDir dir;
    const std::string file = dir / "pintaval.INI";
    for (const Case& c : cases) {
        WriteText(file, c.text);
        EXPECT_EQ(joystick::StoredRangeUsable(TIniFile(file)), c.usable) << c.name;
    }
}

} // namespace
