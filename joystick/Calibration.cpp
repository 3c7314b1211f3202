/*
 * Reads, writes and checks a joystick calibration kept in an ini file. One table ties each key to
 * a member of TCalibration and a default, and reading, writing and the check of the stored limits
 * all loop over it. The range and centre tests work on values alone and touch no file.
 */
#include "joystick/Calibration.h"

#include "platform/settings/IniFile.h"

#include <algorithm>

namespace joystick {

namespace {

constexpr std::int32_t TCalibration::*RangeLimits[] = {&TCalibration::MaxLeftUPX, &TCalibration::MaxLeftUPy,
                                                       &TCalibration::MaxrightDownx, &TCalibration::MaxrightDowny};

} // namespace

const std::array<TCalibrationKey, 8> CalibrationKeys = {{
    {"Range", "MaxLeftUPX", &TCalibration::MaxLeftUPX, -32767},
    {"range", "MaxLeftUPy", &TCalibration::MaxLeftUPy, -32767},
    {"range", "MaxrightDownx", &TCalibration::MaxrightDownx, 32767},
    {"range", "MaxrightDowny", &TCalibration::MaxrightDowny, 32767},
    {"range", "MaxZ", &TCalibration::MaxZ, 32000},
    {"range", "MinZ", &TCalibration::MinZ, 0},
    {"Center", "CenterX", &TCalibration::CenterX, 0},
    {"Center", "CenterY", &TCalibration::CenterY, 0},
}};

bool UsableRange(std::int32_t Left, std::int32_t Up, std::int32_t Right, std::int32_t Down)
{
    // Both comparisons are strict: limits of -500 to 500 across with 0 to 0 down are refused.
    return Right > Left && Down > Up;
}

bool UsableRange(const TCalibration& Value)
{
    return UsableRange(Value.MaxLeftUPX, Value.MaxLeftUPy, Value.MaxrightDownx, Value.MaxrightDowny);
}

bool CentreWithinRange(const TCalibration& Value)
{
    // The bounds count as inside, so a range still collapsed onto its centre passes here though
    // UsableRange refuses it.
    return Value.MaxLeftUPX <= Value.CenterX && Value.CenterX <= Value.MaxrightDownx &&
           Value.MaxLeftUPy <= Value.CenterY && Value.CenterY <= Value.MaxrightDowny;
}

TCalibration ReadCalibration(const platform::TIniFile& Ini)
{
    TCalibration value;
    for (const TCalibrationKey& key : CalibrationKeys)
        value.*key.Member = Ini.ReadInteger(key.Section, key.Name, key.Default);
    return value;
}

void WriteCalibration(platform::TIniFile& Ini, const TCalibration& Value)
{
    Ini.BeginUpdate();
    for (const TCalibrationKey& key : CalibrationKeys)
        Ini.WriteInteger(key.Section, key.Name, Value.*key.Member);
    Ini.EndUpdate();
}

bool StoredRangeUsable(const platform::TIniFile& Ini)
{
    TCalibration stored;
    for (const TCalibrationKey& key : CalibrationKeys) {
        if (std::find(std::begin(RangeLimits), std::end(RangeLimits), key.Member) == std::end(RangeLimits))
            continue;
        // ReadInteger would put the default in place of a missing limit, and -32767 to 32767
        // counts as usable; so the text itself is parsed, and one limit that is no number fails
        // the whole check.
        const auto value = platform::TIniFile::ParseInteger(Ini.ReadString(key.Section, key.Name, ""));
        if (!value)
            return false;
        stored.*key.Member = *value;
    }
    return UsableRange(stored);
}

} // namespace joystick
