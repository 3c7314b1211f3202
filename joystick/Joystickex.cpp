#include "joystick/Joystickex.h"

#include "platform/ExecutablePath.h"
#include "platform/settings/AtomicFile.h"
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

} // namespace

TJoystickex::TJoystickex(platform::TComponent* Owner, platform::UiLoop& Loop,
                         std::shared_ptr<platform::JoystickService> Service, std::string ExecutablePath)
    : platform::TComponent(Owner),
      FService(Service ? std::move(Service) : std::make_shared<platform::SdlJoystickService>(Loop)),
      FExecutablePath(ExecutablePath.empty() ? platform::ExecutablePath() : std::move(ExecutablePath))
{
    FWindow = std::make_unique<platform::JoystickWindow>([this](const platform::JoystickReport& Report) {
        const TJoystickMessage message = ToMessage(Report);
        HandleJoystickMessage(message.Msg, message.WParam, message.LParam);
    });
    // No setter runs, nothing is captured or read here: the fields start as
    // declared. Owners apply their settings afterwards (ApplyStoredSettings).
}

TJoystickex::~TJoystickex()
{
    // A user who never calibrated keeps reading the shared file: a copy of
    // it, or of the defaults, in their own would hide it from them for good.
    if (FProperties.CalAutoSave && SavesCalibration()) {
        // An exception leaving a destructor would end the program, and with
        // it whatever else the owner still had to save: report and go on.
        std::string failure;
        try {
            SaveCalibration();
        } catch (const platform::TIniFile::EWriteError& e) {
            // The box must say why: a student started from the menu never
            // sees standard error.
            failure = platform::ErrorBoxText(e);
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
    FService->ReleaseCapture(static_cast<unsigned>(FProperties.GamePort));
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
    FCalibration.MaxLeftUPX = static_cast<std::int32_t>(FDeviceCaps.wXmin);
    FCalibration.MaxLeftUPy = static_cast<std::int32_t>(FDeviceCaps.wYmin);
    FCalibration.MaxrightDownx = static_cast<std::int32_t>(FDeviceCaps.wXmax);
    FCalibration.MaxrightDowny = static_cast<std::int32_t>(FDeviceCaps.wYmax);
    FCalibration.MaxZ = static_cast<std::int32_t>(FDeviceCaps.wZmax);
    FCalibration.MinZ = static_cast<std::int32_t>(FDeviceCaps.wZmin);
    FNumButtons = static_cast<std::int32_t>(FDeviceCaps.wNumButtons);
    if (FActive) {
        Deactivate();
        FProperties.GamePort = Value;
        Activate();
    } else {
        FProperties.GamePort = Value;
    }
}

void TJoystickex::SetPolling(bool Value)
{
    FProperties.Polling = Value;
    if (FActive) {
        Deactivate();
        Activate();
    }
}

void TJoystickex::SetInterval(std::int32_t Value)
{
    FProperties.Interval = Value;
    if (FActive) {
        Deactivate();
        Activate();
    }
}

void TJoystickex::SetEventThreshold(double Value)
{
    if (std::isnan(Value) || Value < 0)
        FProperties.EventThreshold = 0;
    else if (Value > 10)
        FProperties.EventThreshold = 10;
    else
        FProperties.EventThreshold = Value;
    const std::uint32_t range = FDeviceCaps.wXmax - FDeviceCaps.wXmin;
    FService->SetThreshold(static_cast<unsigned>(FProperties.GamePort),
                           RoundThreshold(static_cast<double>(range) * FProperties.EventThreshold / 100));
}

void TJoystickex::SetScaled(bool Value)
{
    FProperties.Scaled = Value;
}

void TJoystickex::SetXScaledBy(TScalevalue Value)
{
    FProperties.XScaledBy = ScaleValue(Value);
    RecomputeFactors();
}

void TJoystickex::SetYScaledBy(TScalevalue Value)
{
    FProperties.YScaledBy = ScaleValue(Value);
    RecomputeFactors();
}

void TJoystickex::SetZScaledBy(TScalevalue Value)
{
    FProperties.ZScaledBy = ScaleValue(Value);
    RecomputeFactors();
}

void TJoystickex::SetCalAutoSave(bool Value)
{
    FProperties.CalAutoSave = Value;
}

void TJoystickex::SetCalAutoLoad(bool Value)
{
    FProperties.CalAutoLoad = Value;
    if (Value)
        LoadCalibration();
}

bool TJoystickex::Activate()
{
    const auto port = static_cast<unsigned>(FProperties.GamePort);
    if (!FService->SetCapture(FWindow->Handle(), port, FProperties.Interval, !FProperties.Polling)) {
        FActive = false;
        return false;
    }
    // A stick plugged in after its port was selected: the record was empty
    // then. Only the record is refreshed (for the threshold and the Z
    // midpoint); the limits stay as calibrated or loaded.
    if (!FDeviceCapsRead)
        ReadDeviceCaps(FProperties.GamePort);
    FService->SetThreshold(port,
                           RoundThreshold(static_cast<double>(FDeviceCaps.wXmax) * FProperties.EventThreshold / 100));
    FActive = true;
    FStickPresent = true;
    RecomputeFactors();
    return true;
}

void TJoystickex::Deactivate()
{
    FService->ReleaseCapture(static_cast<unsigned>(FProperties.GamePort));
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
    if (FService->GetPos(static_cast<unsigned>(FProperties.GamePort), pos)) {
        FCalibration.CenterX = static_cast<std::int32_t>(pos.wXpos);
        FCalibration.CenterY = static_cast<std::int32_t>(pos.wYpos);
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
    FCalibration.MaxLeftUPX = FCalibration.CenterX;
    FCalibration.MaxrightDownx = FCalibration.CenterX;
    FCalibration.MaxLeftUPy = FCalibration.CenterY;
    FCalibration.MaxrightDowny = FCalibration.CenterY;
    FCalibration.MaxZ = static_cast<std::int32_t>(FDeviceCaps.wZmax / 2);
    FCalibration.MinZ = FCalibration.MaxZ;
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
    const std::string name = CalibrationFileName();
    if (name.empty()) {
        // An installed program with no configuration folder: nothing is
        // written anywhere, least of all beside the program.
        const std::string reason =
            "The calibration has no place to be saved: " + platform::NoConfigFolderReason();
        std::cerr << reason << std::endl;
        throw platform::TIniFile::EWriteError(
            "Unable to write to " + std::filesystem::path(FileBesideExecutable()).filename().string(), reason);
    }
    platform::TIniFile ini(name);
    // One click on a port without a stick, or a stick pulled out while its
    // range was taken, would otherwise wipe a good calibration.
    if (!UsableRange(FCalibration) && StoredRangeUsable(ini)) {
        const TCalibration& c = FCalibration;
        std::cerr << "The joystick's range is empty (" << c.MaxLeftUPX << ".." << c.MaxrightDownx << ", "
                  << c.MaxLeftUPy << ".." << c.MaxrightDowny << "): kept the calibration of " << ini.FileName()
                  << std::endl;
        return;
    }
    WriteCalibration(ini, FCalibration);
}

void TJoystickex::RestoreCalibration(const TCalibration& Value)
{
    FCalibration = Value;
    RecomputeFactors();
}

bool TJoystickex::CalibrationShared() const
{
    return FSharedLoaded && !FCalibrationOwn;
}

bool TJoystickex::SavesCalibration() const
{
    if (FCalibrationOwn)
        return true;
    // A shared calibration can stand beside an installed program only.
    const std::filesystem::path beside(FileBesideExecutable());
    return !platform::InstalledFolder(beside.parent_path().string());
}

void TJoystickex::LoadCalibration()
{
    // A calibration file that cannot be read gives the defaults, whatever
    // goes wrong while reading it: never an end of the program.
    FSharedLoaded = false;
    FCalibrationOwn = false;
    const auto read = [](const std::string& Name) {
        try {
            return ReadCalibration(platform::TIniFile(Name));
        } catch (const std::exception&) {
            return ReadCalibration(platform::TIniFile(std::string()));
        }
    };
    std::string own;
    std::string shared;
    try {
        own = CalibrationFileName();
        shared = SharedCalibrationFileName();
    } catch (const std::exception&) {
    }
    std::error_code error;
    const bool ownExists = !own.empty() && std::filesystem::exists(std::filesystem::symlink_status(own, error));
    if (ownExists) {
        FCalibration = read(own);
        // Until the user has calibrated, a calibration shared beside an
        // installed program stands for theirs. So it does for a file of
        // their own whose centre lies outside its range: no calibration
        // writes one, but earlier versions saved the shared centre with the
        // settings' default limits into it at the first exit, a stick that
        // turned the robot at full speed a hair off its centre.
        if (shared.empty() || CentreWithinRange(FCalibration)) {
            FCalibrationOwn = true;
            return;
        }
        std::cerr << "The joystick calibration in " << own
                  << " has its centre outside its range: the shared calibration " << shared
                  << " stands for it until the joystick is calibrated again" << std::endl;
    }
    if (shared.empty()) {
        FCalibration = read(own);
        return;
    }
    // The teacher's calibration left unused must not pass unnoticed: the
    // student would drive with the defaults.
    if (std::string content;
        platform::AtomicFile::Read(shared, content) == platform::AtomicFile::ReadResult::Failed)
        std::cerr << "The shared calibration " << shared << " cannot be read ("
                  << platform::AtomicFile::WhyUnreadable(shared) << "); the defaults are used" << std::endl;
    FCalibration = read(shared);
    FSharedLoaded = true;
}

void TJoystickex::RecomputeFactors()
{
    FFactorRightX = Difference(FCalibration.MaxrightDownx, FCalibration.CenterX) / FProperties.XScaledBy;
    FFactorLeftX = Difference(FCalibration.CenterX, FCalibration.MaxLeftUPX) / FProperties.XScaledBy;
    FFactorDownY = Difference(FCalibration.MaxrightDowny, FCalibration.CenterY) / FProperties.YScaledBy;
    FFactorUpY = Difference(FCalibration.CenterY, FCalibration.MaxLeftUPy) / FProperties.YScaledBy;
    if (FCalibration.MaxZ == 0)
        FCalibration.MaxZ = 32767;
    FFactorZ = Difference(FCalibration.MaxZ, FCalibration.MinZ) / FProperties.ZScaledBy;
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
    const double d = Difference(X, FCalibration.CenterX);
    return RoundHalfEven(X < FCalibration.CenterX ? d / FFactorLeftX : d / FFactorRightX);
}

std::int32_t TJoystickex::ScaleY(std::uint16_t Y) const
{
    if (FFactorUpY == 0 || FFactorDownY == 0)
        return 0;
    const double d = Difference(Y, FCalibration.CenterY);
    return RoundHalfEven(Y < FCalibration.CenterY ? d / FFactorUpY : d / FFactorDownY);
}

std::int32_t TJoystickex::ScaleZ(std::int32_t Z) const
{
    if (FFactorZ == 0)
        return 0;
    return RoundHalfEven(Difference(Z, FCalibration.MinZ) / FFactorZ);
}

std::intptr_t TJoystickex::HandleJoystickMessage(unsigned Msg, std::uintptr_t WParam, std::intptr_t LParam)
{
    const auto lParam = static_cast<std::uintptr_t>(LParam);
    const std::uint16_t x = LowWord(lParam);
    const std::uint16_t y = HighWord(lParam);
    const std::uint16_t buttons = LowWord(WParam);
    switch (Msg) {
    case MM_JOY1MOVE:
    case MM_JOY2MOVE:
        if (FCalibrating) {
            // The range grows to take in every position the stick reaches.
            const TCalibration before = FCalibration;
            FCalibration.MaxLeftUPX = std::min<std::int32_t>(FCalibration.MaxLeftUPX, x);
            FCalibration.MaxrightDownx = std::max<std::int32_t>(FCalibration.MaxrightDownx, x);
            FCalibration.MaxLeftUPy = std::min<std::int32_t>(FCalibration.MaxLeftUPy, y);
            FCalibration.MaxrightDowny = std::max<std::int32_t>(FCalibration.MaxrightDowny, y);
            if (FCalibration != before)
                RecomputeFactors();
        }
        if (FProperties.Scaled) {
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

    case MM_JOY1ZMOVE:
    case MM_JOY2ZMOVE: {
        const auto z = static_cast<std::int32_t>(static_cast<std::uint32_t>(lParam & 0xFFFFFFFFu));
        if (z < FCalibration.MinZ)
            FCalibration.MinZ = z;
        if (x > FCalibration.MaxZ)
            FCalibration.MaxZ = x;
        platform::Raise(JoyZMove, this, FProperties.Scaled ? ScaleZ(z) : z, buttons, FCalibrating);
        return 0;
    }

    case MM_JOY1BUTTONDOWN:
    case MM_JOY2BUTTONDOWN:
    case MM_JOY1BUTTONUP:
    case MM_JOY2BUTTONUP: {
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
            const bool alive = FProperties.Scaled
                                   ? platform::Raise(*events[b], this, pressed, ScaleX(x), ScaleY(y))
                                   : platform::Raise(*events[b], this, pressed, x, y);
            if (!alive)
                return 0;
        }
        return 0;
    }

    // Raised once per change, however often the service tells.
    case MM_JOYLOST:
        if (FStickPresent) {
            FStickPresent = false;
            platform::Raise(OnJoystickLost, this);
        }
        return 0;

    case MM_JOYFOUND:
        if (!FStickPresent) {
            FStickPresent = true;
            platform::Raise(OnJoystickFound, this);
        }
        return 0;

    default:
        return DefaultProc(Msg, WParam, LParam);
    }
}

} // namespace joystick
