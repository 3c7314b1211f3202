#pragma once

#include <array>
#include <cstdint>

namespace platform {
class TIniFile;
}

namespace joystick {

// The eight values of a calibration, as the calibration file holds them.
struct TCalibration {
    std::int32_t CenterX = 0;
    std::int32_t CenterY = 0;
    std::int32_t MaxLeftUPX = 0;
    std::int32_t MaxLeftUPy = 0;
    std::int32_t MaxrightDownx = 0;
    std::int32_t MaxrightDowny = 0;
    std::int32_t MaxZ = 0;
    std::int32_t MinZ = 0;
    bool operator==(const TCalibration&) const = default;
};

// Whether limits span a range on both axes. Limits all 0 (a port chosen
// without a stick) or collapsed onto the centre (a stick lost during a range
// calibration) do not: no stick could be steered with them.
bool UsableRange(std::int32_t Left, std::int32_t Up, std::int32_t Right, std::int32_t Down);
bool UsableRange(const TCalibration& Value);

// Whether the centre lies within the range on both axes, as in every
// calibration taken (the range starts at the centre and only widens).
// A file with a centre outside its range was not written by a calibration:
// a centre and a range from different sources ended up together in it.
bool CentreWithinRange(const TCalibration& Value);

// One key of the calibration file: where it stands, the value it holds, and
// what a file without it gives.
struct TCalibrationKey {
    const char* Section;
    const char* Name;
    std::int32_t TCalibration::*Member;
    std::int32_t Default;
};

// Every key of the calibration file, in the order it is written. The range
// keys stand in "Range" and "range": files written so far have both, and
// another spelling would add a section to them.
extern const std::array<TCalibrationKey, 8> CalibrationKeys;

// The calibration a file holds; a key it lacks, or holds no number in, gives
// its default.
TCalibration ReadCalibration(const platform::TIniFile& Ini);

// Every key in one rewrite: a failure (platform::TIniFile::EWriteError)
// leaves the old file whole instead of half of the new calibration.
void WriteCalibration(platform::TIniFile& Ini, const TCalibration& Value);

// Whether the file holds the four limits, each a number, and they make a
// usable range.
bool StoredRangeUsable(const platform::TIniFile& Ini);

} // namespace joystick
