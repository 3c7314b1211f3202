#include "joystick/Joystickex.h"

#include "joystick/JoystickexSettings.h"

#include "platform/ExecutablePath.h"
#include "platform/settings/ConfigFolder.h"
#include "platform/settings/IniFile.h"
#include "platform/Rounding.h"
#include "platform/joystick/SdlJoystickService.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <filesystem>
#include <iostream>
#include <limits>
#include <optional>

namespace joystick {

namespace {

// Nearest integer, halves to the even neighbour; saturates instead of
// overflowing (values that large only come from absurd calibration files).
std::int32_t RoundHalfEven(double v)
{
    if (std::isnan(v))
        return 0;
    const double r = platform::RoundHalfToEven(v);
    if (r >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    if (r <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(r);
}

std::uint32_t RoundThreshold(double v)
{
    const std::int32_t r = RoundHalfEven(v);
    return r < 0 ? 0u : static_cast<std::uint32_t>(r);
}

// Differences of calibration values are formed in 64 bits, so that values
// read from a hand-edited file cannot overflow.
double Difference(std::int32_t a, std::int32_t b)
{
    return static_cast<double>(static_cast<std::int64_t>(a) - static_cast<std::int64_t>(b));
}

TScalevalue ScaleValue(TScalevalue v)
{
    // The type's range is 1..32767.
    if (v == 0)
        return 1;
    return v > 32767 ? TScalevalue{32767} : v;
}

std::uint16_t LowWord(std::uintptr_t v)
{
    return static_cast<std::uint16_t>(v & 0xFFFF);
}

std::uint16_t HighWord(std::uintptr_t v)
{
    return static_cast<std::uint16_t>((v >> 16) & 0xFFFF);
}

const char* const SectionRange = "Range";
const char* const SectionRangeLower = "range";
const char* const SectionCenter = "Center";

} // namespace

bool UsableRange(std::int32_t Left, std::int32_t Up, std::int32_t Right, std::int32_t Down)
{
    return Right > Left && Down > Up;
}

bool CentreNearMiddle(const TCalibration& Value)
{
    const auto nearMiddle = [](std::int64_t Low, std::int64_t Centre, std::int64_t High) {
        const std::int64_t span = High - Low;
        const std::int64_t offset = Centre - Low;
        return span <= 0 || (5 * offset >= 2 * span && 5 * offset <= 3 * span);
    };
    return nearMiddle(Value.MaxLeftUPX, Value.CenterX, Value.MaxrightDownx) &&
           nearMiddle(Value.MaxLeftUPy, Value.CenterY, Value.MaxrightDowny);
}

TJoystickex::TJoystickex(platform::TComponent* Owner, platform::UiLoop& Loop,
                         std::shared_ptr<platform::JoystickService> Service, std::string ExecutablePath)
    : platform::TComponent(Owner),
      FService(Service ? std::move(Service) : std::make_shared<platform::SdlJoystickService>(Loop)),
      FExecutablePath(ExecutablePath.empty() ? platform::ExecutablePath() : std::move(ExecutablePath))
{
    FWindow = std::make_unique<platform::JoystickWindow>(
        [this](unsigned Msg, std::uintptr_t WParam, std::intptr_t LParam) {
            return HandleJoystickMessage(Msg, WParam, LParam);
        });
    // Fields only: no setter runs, nothing is captured or read here. Owners
    // apply their settings afterwards (ApplyStoredSettings); the published
    // properties start at the defaults of those settings.
    const TJoystickexSettings defaults;
    FPolling = defaults.Polling;
    FActive = false;
    FGamePort = defaults.GamePort;
    FInterval = defaults.Interval;
    FEventThreshold = defaults.EventThreshold;
    FScaled = defaults.Scaled;
    FXScaledBy = defaults.XScaledBy;
    FYScaledBy = defaults.YScaledBy;
    FZScaledBy = defaults.ZScaledBy;
    FMaxLeftUPX = -32767;
    FMaxLeftUPy = -32767;
    FMaxrightDownx = 32767;
    FMaxrightDowny = 32767;
    FMaxZ = 32767;
    FMinZ = 0;
    FNumButtons = 2;
    FCenterX = 0;
    FCenterY = 0;
    FCalAutoSave = defaults.CalAutoSave;
    FCalAutoLoad = defaults.CalAutoLoad;
}

TJoystickex::~TJoystickex()
{
    if (FCalAutoSave) {
        // An exception leaving a destructor would end the program, and with
        // it whatever else the owner still had to save: report and go on.
        std::string failure;
        try {
            SaveCalibration();
        } catch (const std::exception& e) {
            failure = e.what();
        } catch (...) {
            failure = "Unable to write to " + CalibrationFileName();
        }
        if (!failure.empty()) {
            bool reported = false;
            if (OnAutoSaveError) {
                try {
                    platform::Raise(OnAutoSaveError, this, failure);
                    reported = true;
                } catch (...) {
                }
            }
            if (!reported)
                std::cerr << failure << std::endl;
        }
    }
    FService->ReleaseCapture(static_cast<unsigned>(FGamePort));
    FWindow.reset();
}

void TJoystickex::ReadDeviceCaps(TGamePort Port)
{
    platform::JoystickCaps caps;
    FDeviceCapsRead = FService->GetDevCaps(static_cast<unsigned>(Port), caps);
    // A port without a device has no extents: the record stays all zero
    // rather than keep those of another port's stick.
    FDeviceCaps = FDeviceCapsRead ? caps : platform::JoystickCaps{};
}

void TJoystickex::SetGamePort(TGamePort Value)
{
    ReadDeviceCaps(Value);
    FMaxLeftUPX = static_cast<std::int32_t>(FDeviceCaps.wXmin);
    FMaxLeftUPy = static_cast<std::int32_t>(FDeviceCaps.wYmin);
    FMaxrightDownx = static_cast<std::int32_t>(FDeviceCaps.wXmax);
    FMaxrightDowny = static_cast<std::int32_t>(FDeviceCaps.wYmax);
    FMaxZ = static_cast<std::int32_t>(FDeviceCaps.wZmax);
    FMinZ = static_cast<std::int32_t>(FDeviceCaps.wZmin);
    FNumButtons = static_cast<std::int32_t>(FDeviceCaps.wNumButtons);
    if (FActive) {
        Deactivate();
        FGamePort = Value;
        Activate();
    } else {
        FGamePort = Value;
    }
}

void TJoystickex::SetPolling(bool Value)
{
    FPolling = Value;
    if (FActive) {
        Deactivate();
        Activate();
    }
}

void TJoystickex::SetInterval(std::int32_t Value)
{
    FInterval = Value;
    if (FActive) {
        Deactivate();
        Activate();
    }
}

void TJoystickex::SetEventThreshold(double Value)
{
    if (std::isnan(Value) || Value < 0)
        FEventThreshold = 0;
    else if (Value > 10)
        FEventThreshold = 10;
    else
        FEventThreshold = Value;
    const std::uint32_t range = FDeviceCaps.wXmax - FDeviceCaps.wXmin;
    FService->SetThreshold(static_cast<unsigned>(FGamePort),
                           RoundThreshold(static_cast<double>(range) * FEventThreshold / 100));
}

void TJoystickex::SetScaled(bool Value)
{
    FScaled = Value;
}

void TJoystickex::SetXScaledBy(TScalevalue Value)
{
    FXScaledBy = ScaleValue(Value);
    RecomputeFactors();
}

void TJoystickex::SetYScaledBy(TScalevalue Value)
{
    FYScaledBy = ScaleValue(Value);
    RecomputeFactors();
}

void TJoystickex::SetZScaledBy(TScalevalue Value)
{
    FZScaledBy = ScaleValue(Value);
    RecomputeFactors();
}

void TJoystickex::SetCalAutoSave(bool Value)
{
    FCalAutoSave = Value;
}

void TJoystickex::SetCalAutoLoad(bool Value)
{
    FCalAutoLoad = Value;
    if (Value)
        LoadCalibration();
}

bool TJoystickex::Activate()
{
    if (!FService->SetCapture(FWindow->Handle(), static_cast<unsigned>(FGamePort), FInterval, !FPolling)) {
        FActive = false;
        return false;
    }
    // A stick plugged in after its port was selected: the record was empty
    // then. Only the record is refreshed (for the threshold and the Z
    // midpoint); the limits stay as calibrated or loaded.
    if (!FDeviceCapsRead)
        ReadDeviceCaps(FGamePort);
    FService->SetThreshold(static_cast<unsigned>(FGamePort),
                           RoundThreshold(static_cast<double>(FDeviceCaps.wXmax) * FEventThreshold / 100));
    FActive = true;
    FStickPresent = true;
    RecomputeFactors();
    return true;
}

void TJoystickex::Deactivate()
{
    FService->ReleaseCapture(static_cast<unsigned>(FGamePort));
    FActive = false;
}

void TJoystickex::ShowSystemDialog()
{
    FService->ShowSystemDialog();
}

bool TJoystickex::CalibrateCenter()
{
    // A capture whose stick is pulled out has nothing to calibrate with.
    if (!StickPresent())
        return false;
    platform::JoystickPosition pos;
    // A captured stick that does not answer (pulled out a moment ago) leaves
    // the centre where it was rather than move it to a made-up position.
    if (FService->GetPos(static_cast<unsigned>(FGamePort), pos)) {
        FCenterX = static_cast<std::int32_t>(pos.wXpos);
        FCenterY = static_cast<std::int32_t>(pos.wYpos);
    }
    RecomputeFactors();
    return true;
}

bool TJoystickex::StartCalibrateRange()
{
    // Without the stick no report would widen the limits, and stopping would
    // leave every limit on the centre.
    if (!StickPresent())
        return false;
    FMaxLeftUPX = FCenterX;
    FMaxrightDownx = FCenterX;
    FMaxLeftUPy = FCenterY;
    FMaxrightDowny = FCenterY;
    FMaxZ = static_cast<std::int32_t>(FDeviceCaps.wZmax / 2);
    FMinZ = FMaxZ;
    FCalibrating = true;
    return true;
}

void TJoystickex::StopCalibrateRange()
{
    FCalibrating = false;
    RecomputeFactors();
}

std::string TJoystickex::FileBesideExecutable() const
{
    std::filesystem::path p(FExecutablePath);
    if (p.has_extension())
        p.replace_extension("INI");
    else
        p += ".INI";
    return p.string();
}

std::string TJoystickex::CalibrationFileName() const
{
    // An installed program's folder is not the user's to write: there the
    // file moves to the user's configuration folder, or no calibration could
    // ever be saved.
    return platform::FileBesideExecutable(FileBesideExecutable());
}

std::string TJoystickex::SharedCalibrationFileName() const
{
    return platform::SharedFileBesideExecutable(FileBesideExecutable());
}

void TJoystickex::SaveCalibration()
{
    platform::TIniFile ini(CalibrationFileName());
    if (!UsableRange(FMaxLeftUPX, FMaxLeftUPy, FMaxrightDownx, FMaxrightDowny)) {
        // One click on a port without a stick, or a stick pulled out while
        // its range was taken, would otherwise wipe a good calibration.
        const auto stored = [&](const char* Section, const char* Ident) {
            return platform::TIniFile::ParseInteger(ini.ReadString(Section, Ident, ""));
        };
        const auto left = stored(SectionRange, "MaxLeftUPX");
        const auto up = stored(SectionRangeLower, "MaxLeftUPy");
        const auto right = stored(SectionRangeLower, "MaxrightDownx");
        const auto down = stored(SectionRangeLower, "MaxrightDowny");
        if (left && up && right && down && UsableRange(*left, *up, *right, *down)) {
            std::cerr << "The joystick's range is empty (" << FMaxLeftUPX << ".." << FMaxrightDownx << ", "
                      << FMaxLeftUPy << ".." << FMaxrightDowny << "): kept the calibration of " << ini.FileName()
                      << std::endl;
            return;
        }
    }
    // One rewrite for the eight keys: a failure leaves the old file whole
    // instead of half of the new calibration.
    ini.BeginUpdate();
    ini.WriteInteger(SectionRange, "MaxLeftUPX", FMaxLeftUPX);
    ini.WriteInteger(SectionRangeLower, "MaxLeftUPy", FMaxLeftUPy);
    ini.WriteInteger(SectionRangeLower, "MaxrightDownx", FMaxrightDownx);
    ini.WriteInteger(SectionRangeLower, "MaxrightDowny", FMaxrightDowny);
    ini.WriteInteger(SectionRangeLower, "MaxZ", FMaxZ);
    ini.WriteInteger(SectionRangeLower, "MinZ", FMinZ);
    ini.WriteInteger(SectionCenter, "CenterX", FCenterX);
    ini.WriteInteger(SectionCenter, "CenterY", FCenterY);
    ini.EndUpdate();
}

TCalibration TJoystickex::Calibration() const
{
    return TCalibration{FCenterX, FCenterY, FMaxLeftUPX, FMaxLeftUPy, FMaxrightDownx, FMaxrightDowny, FMaxZ, FMinZ};
}

void TJoystickex::RestoreCalibration(const TCalibration& Value)
{
    FCenterX = Value.CenterX;
    FCenterY = Value.CenterY;
    FMaxLeftUPX = Value.MaxLeftUPX;
    FMaxLeftUPy = Value.MaxLeftUPy;
    FMaxrightDownx = Value.MaxrightDownx;
    FMaxrightDowny = Value.MaxrightDowny;
    FMaxZ = Value.MaxZ;
    FMinZ = Value.MinZ;
    RecomputeFactors();
}

void TJoystickex::LoadCalibration()
{
    // A calibration file that cannot be read gives the defaults, whatever
    // goes wrong while reading it: never an end of the program.
    std::optional<platform::TIniFile> file;
    try {
        // Until the user has calibrated, a calibration shared beside an
        // installed program stands for theirs.
        std::string name = CalibrationFileName();
        std::error_code error;
        if (!std::filesystem::exists(std::filesystem::symlink_status(name, error))) {
            if (std::string shared = SharedCalibrationFileName(); !shared.empty())
                name = std::move(shared);
        }
        file.emplace(name);
    } catch (const std::exception&) {
        file.emplace(std::string());
    }
    const platform::TIniFile& ini = *file;
    FMaxLeftUPX = ini.ReadInteger(SectionRange, "MaxLeftUPX", -32767);
    FMaxLeftUPy = ini.ReadInteger(SectionRangeLower, "MaxLeftUPy", -32767);
    FMaxrightDownx = ini.ReadInteger(SectionRangeLower, "MaxrightDownx", 32767);
    FMaxrightDowny = ini.ReadInteger(SectionRangeLower, "MaxrightDowny", 32767);
    FMaxZ = ini.ReadInteger(SectionRangeLower, "MaxZ", 32000);
    FMinZ = ini.ReadInteger(SectionRangeLower, "MinZ", 0);
    FCenterX = ini.ReadInteger(SectionCenter, "CenterX", 0);
    FCenterY = ini.ReadInteger(SectionCenter, "CenterY", 0);
}

void TJoystickex::RecomputeFactors()
{
    FFactorRightX = Difference(FMaxrightDownx, FCenterX) / FXScaledBy;
    FFactorLeftX = Difference(FCenterX, FMaxLeftUPX) / FXScaledBy;
    FFactorDownY = Difference(FMaxrightDowny, FCenterY) / FYScaledBy;
    FFactorUpY = Difference(FCenterY, FMaxLeftUPy) / FYScaledBy;
    if (FMaxZ == 0)
        FMaxZ = 32767;
    FFactorZ = Difference(FMaxZ, FMinZ) / FZScaledBy;
    // At least 1.0: a side calibrated over fewer device units than its scale
    // value reports raw offsets rather than magnified ones.
    for (double* f : {&FFactorRightX, &FFactorLeftX, &FFactorDownY, &FFactorUpY}) {
        if (*f < 1.0)
            *f = 1.0;
    }
}

std::int32_t TJoystickex::ScaleX(std::uint16_t X) const
{
    if (FFactorLeftX == 0 || FFactorRightX == 0)
        return 0;
    const double d = Difference(X, FCenterX);
    return RoundHalfEven(X < FCenterX ? d / FFactorLeftX : d / FFactorRightX);
}

std::int32_t TJoystickex::ScaleY(std::uint16_t Y) const
{
    if (FFactorUpY == 0 || FFactorDownY == 0)
        return 0;
    const double d = Difference(Y, FCenterY);
    return RoundHalfEven(Y < FCenterY ? d / FFactorUpY : d / FFactorDownY);
}

std::int32_t TJoystickex::ScaleZ(std::int32_t Z) const
{
    if (FFactorZ == 0)
        return 0;
    return RoundHalfEven(Difference(Z, FMinZ) / FFactorZ);
}

std::intptr_t TJoystickex::HandleJoystickMessage(unsigned Msg, std::uintptr_t WParam, std::intptr_t LParam)
{
    const auto lParam = static_cast<std::uintptr_t>(LParam);
    const std::uint16_t x = LowWord(lParam);
    const std::uint16_t y = HighWord(lParam);
    const std::uint16_t buttons = LowWord(WParam);
    switch (Msg) {
    case platform::MM_JOY1MOVE:
    case platform::MM_JOY2MOVE:
        if (FCalibrating) {
            // The range grows to take in every position the stick reaches.
            const TCalibration before = Calibration();
            FMaxLeftUPX = std::min<std::int32_t>(FMaxLeftUPX, x);
            FMaxrightDownx = std::max<std::int32_t>(FMaxrightDownx, x);
            FMaxLeftUPy = std::min<std::int32_t>(FMaxLeftUPy, y);
            FMaxrightDowny = std::max<std::int32_t>(FMaxrightDowny, y);
            if (Calibration() != before)
                RecomputeFactors();
        }
        if (FScaled) {
            // Scaled reports are best effort: whatever goes wrong in the
            // conversion or the handler is dropped with the report.
            try {
                platform::Raise(JoyMove, this, ScaleX(x), ScaleY(y), buttons, FCalibrating);
            } catch (...) {
            }
        } else {
            platform::Raise(JoyMove, this, x, y, buttons, FCalibrating);
        }
        return 0;

    case platform::MM_JOY1ZMOVE:
    case platform::MM_JOY2ZMOVE: {
        const auto z = static_cast<std::int32_t>(static_cast<std::uint32_t>(lParam & 0xFFFFFFFFu));
        if (z < FMinZ)
            FMinZ = z;
        if (x > FMaxZ)
            FMaxZ = x;
        platform::Raise(JoyZMove, this, FScaled ? ScaleZ(z) : z, buttons, FCalibrating);
        return 0;
    }

    case platform::MM_JOY1BUTTONDOWN:
    case platform::MM_JOY2BUTTONDOWN:
    case platform::MM_JOY1BUTTONUP:
    case platform::MM_JOY2BUTTONUP: {
        const TButtonNotifyEvent* const events[] = {&OnButton1_Change, &OnButton2_Change, &OnButton3_Change,
                                                    &OnButton4_Change};
        for (unsigned b = 0; b < 4; ++b) {
            const std::uintptr_t state = std::uintptr_t{1} << b;
            const std::uintptr_t changed = state << 8;
            if ((WParam & changed) == 0)
                continue;
            const bool pressed = (WParam & state) != 0;
            // A handler may destroy the component (its owner closing on a
            // button): then nothing of it, events included, may be read again.
            const bool alive = FScaled ? platform::Raise(*events[b], this, pressed, ScaleX(x), ScaleY(y))
                                       : platform::Raise(*events[b], this, pressed, x, y);
            if (!alive)
                return 0;
        }
        return 0;
    }

    // Raised once per change, however often the service tells.
    case platform::MM_JOYLOST:
        if (FStickPresent) {
            FStickPresent = false;
            platform::Raise(OnJoystickLost, this);
        }
        return 0;

    case platform::MM_JOYFOUND:
        if (!FStickPresent) {
            FStickPresent = true;
            platform::Raise(OnJoystickFound, this);
        }
        return 0;

    default:
        return platform::JoystickWindow::DefaultProc(Msg, WParam, LParam);
    }
}

} // namespace joystick
