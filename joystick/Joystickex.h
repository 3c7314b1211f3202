#pragma once

#include "joystick/Calibration.h"
#include "joystick/JoystickMessages.h"

#include "platform/Component.h"
#include "platform/joystick/JoystickService.h"
#include "platform/joystick/JoystickWindow.h"
#include "platform/ui/UiLoop.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace joystick {

// The ordinal is the platform's joystick identifier.
enum TGamePort { Gameport1, Gameport2 };

// 1..32767.
using TScalevalue = std::uint16_t;

using TJoyMoveEvent = std::function<void(platform::TObject* Sender, std::int32_t XPos, std::int32_t YPos,
                                         std::uint16_t ButtonStatus, bool IsCalibrating)>;
using TJoyZMoveEvent =
    std::function<void(platform::TObject* Sender, std::int32_t ZPos, std::uint16_t ButtonStatus, bool IsCalibrating)>;
using TButtonNotifyEvent =
    std::function<void(platform::TObject* Sender, bool pressed, std::int32_t Xpos, std::int32_t YPos)>;
// Reports a failure that cannot be raised to anybody (the automatic save in
// the destructor).
using TErrorEvent = std::function<void(platform::TObject* Sender, const std::string& Message)>;

// The published properties with their defaults: the component's values from
// its construction on, and what an owner's stored settings start from
// (TJoystickexSettings).
struct TJoystickexProperties {
    TGamePort GamePort = Gameport1;
    bool Polling = false;
    std::int32_t Interval = 50;
    double EventThreshold = 0.1;
    bool Scaled = true;
    TScalevalue XScaledBy = 400;
    TScalevalue YScaledBy = 300;
    TScalevalue ZScaledBy = 100;
    bool CalAutoSave = true;
    bool CalAutoLoad = true;
};

// The events an owner handles: the component raises them, and an owner's
// stored settings carry the handlers to assign (ApplyStoredSettings).
struct TJoystickexEvents {
    TButtonNotifyEvent OnButton1_Change;
    TButtonNotifyEvent OnButton2_Change;
    TButtonNotifyEvent OnButton3_Change;
    TButtonNotifyEvent OnButton4_Change;
    TJoyZMoveEvent JoyZMove;
    TJoyMoveEvent JoyMove;
    // The captured stick is gone (pulled out): no reports come until it is
    // back. The capture stays: Active remains true.
    platform::TNotifyEvent OnJoystickLost;
    // A stick is on the captured port again; its reports follow.
    platform::TNotifyEvent OnJoystickFound;
};

// A joystick turned into events for its owner: captures game port 1 or 2 to a
// hidden window, reports positions at a fixed period or only on movement
// beyond a threshold, converts them into offsets from a calibrated centre in
// the owner's scale, and keeps the calibration in an INI file beside the
// executable. Everything runs on the user-interface thread.
class TJoystickex : public platform::TComponent, public TJoystickexEvents {
public:
    // Service: the joystick service to use; none means SDL on Loop.
    // ExecutablePath: the path the calibration file is named after; empty
    // means the running program's own.
    TJoystickex(platform::TComponent* Owner, platform::UiLoop& Loop,
                std::shared_ptr<platform::JoystickService> Service = nullptr, std::string ExecutablePath = {});
    ~TJoystickex() override;

    // Published properties, in published order.
    TGamePort GamePort() const { return FProperties.GamePort; }
    void SetGamePort(TGamePort Value);
    bool Polling() const { return FProperties.Polling; }
    void SetPolling(bool Value);
    std::int32_t Interval() const { return FProperties.Interval; }
    void SetInterval(std::int32_t Value);
    double EventThreshold() const { return FProperties.EventThreshold; }
    void SetEventThreshold(double Value);
    bool Scaled() const { return FProperties.Scaled; }
    void SetScaled(bool Value);
    TScalevalue XScaledBy() const { return FProperties.XScaledBy; }
    void SetXScaledBy(TScalevalue Value);
    TScalevalue YScaledBy() const { return FProperties.YScaledBy; }
    void SetYScaledBy(TScalevalue Value);
    TScalevalue ZScaledBy() const { return FProperties.ZScaledBy; }
    void SetZScaledBy(TScalevalue Value);
    bool CalAutoSave() const { return FProperties.CalAutoSave; }
    void SetCalAutoSave(bool Value);
    bool CalAutoLoad() const { return FProperties.CalAutoLoad; }
    void SetCalAutoLoad(bool Value);
    std::int32_t MaxZ() const { return FCalibration.MaxZ; }
    std::int32_t MinZ() const { return FCalibration.MinZ; }
    std::int32_t NumButtons() const { return FNumButtons; }

    // Where a failed automatic save in the destructor is reported; when
    // unassigned it goes to the standard error stream.
    TErrorEvent OnAutoSaveError;

    bool Activate();
    void Deactivate();
    void ShowSystemDialog();

    bool CalibrateCenter();
    bool StartCalibrateRange();
    void StopCalibrateRange();
    // Raise platform::TIniFile::EWriteError when the file cannot be written.
    // A calibration without a usable range (UsableRange) is not written over
    // a file whose range is usable: the file keeps it, and standard error
    // says so.
    void SaveCalibration();
    void LoadCalibration();

    void RecomputeFactors();
    std::int32_t ScaleX(std::uint16_t X) const;
    std::int32_t ScaleY(std::uint16_t Y) const;
    // The hidden window's procedure: the service's reports arrive here as
    // the messages of JoystickMessages.h.
    std::intptr_t HandleJoystickMessage(unsigned Msg, std::uintptr_t WParam, std::intptr_t LParam);

    // The executable's path with its extension replaced by "INI", or with
    // ".INI" appended when it has none; in the user's configuration folder
    // instead for an installed program (platform::FileBesideExecutable).
    std::string CalibrationFileName() const;
    // A calibration beside an installed program, shared by all its users:
    // loaded while the user has none of their own, never saved. Empty when
    // there is none.
    std::string SharedCalibrationFileName() const;
    // Whether the calibration in force is the shared one as loaded: the user
    // has not calibrated since (a fact AcceptCalibration records, not a
    // comparison of values: a calibration that came out as the teacher's is
    // the user's all the same).
    bool CalibrationShared() const;
    // The owner took the calibration its user just made (the dialogue ended
    // and the owner did not refuse it): from now on it is the user's own,
    // and the automatic save writes it.
    void AcceptCalibration() { FCalibrationOwn = true; }
    // Whether the automatic save writes the calibration in force as the
    // user's own file: only one the user made or loaded from that file,
    // wherever a shared calibration can be put beside the installed
    // program; the defaults written in its place would hide the shared one
    // from the user for good, also one put there later. Where no shared
    // calibration can be (a copy run from its build folder or a USB stick)
    // the calibration in force is written, as ever. An owner keeping limits
    // of its own leaves them out when this is false.
    bool SavesCalibration() const;

    // State the owners read.
    bool Active() const { return FActive; }
    // Captured, and the stick is there (not pulled out since).
    bool StickPresent() const { return FActive && FStickPresent; }
    bool Calibrating() const { return FCalibrating; }
    std::int32_t CenterX() const { return FCalibration.CenterX; }
    std::int32_t CenterY() const { return FCalibration.CenterY; }
    std::int32_t MaxLeftUPX() const { return FCalibration.MaxLeftUPX; }
    std::int32_t MaxLeftUPy() const { return FCalibration.MaxLeftUPy; }
    std::int32_t MaxrightDownx() const { return FCalibration.MaxrightDownx; }
    std::int32_t MaxrightDowny() const { return FCalibration.MaxrightDowny; }
    // The owner's stored limits replace the loaded ones as they are: nothing
    // is recomputed until the next Activate or calibration.
    void SetMaxLeftUPX(std::int32_t Value) { FCalibration.MaxLeftUPX = Value; }
    void SetMaxLeftUPy(std::int32_t Value) { FCalibration.MaxLeftUPy = Value; }
    void SetMaxrightDownx(std::int32_t Value) { FCalibration.MaxrightDownx = Value; }
    void SetMaxrightDowny(std::int32_t Value) { FCalibration.MaxrightDowny = Value; }
    // The calibration as it stands, and the same put back (a calibration
    // dialogue given up part way); the factors follow at once.
    TCalibration Calibration() const { return FCalibration; }
    void RestoreCalibration(const TCalibration& Value);
    double FactorDownY() const { return FFactorDownY; }
    double FactorUpY() const { return FFactorUpY; }
    double FactorRightX() const { return FFactorRightX; }
    double FactorLeftX() const { return FFactorLeftX; }
    double FactorZ() const { return FFactorZ; }
    const platform::JoystickCaps& DeviceCaps() const { return FDeviceCaps; }
    platform::JoystickWindowHandle WindowHandle() const { return FWindow->Handle(); }

private:
    // The calibration file's name beside the executable.
    std::string FileBesideExecutable() const;
    std::int32_t ScaleZ(std::int32_t Z) const;
    void ReadDeviceCaps(TGamePort Port);

    std::shared_ptr<platform::JoystickService> FService;
    std::string FExecutablePath;

    // The published properties at their defaults until an owner sets them.
    TJoystickexProperties FProperties;
    std::unique_ptr<platform::JoystickWindow> FWindow;
    bool FActive = false;
    // Whether the captured stick is there; follows the service's lost and
    // found reports.
    bool FStickPresent = false;
    bool FCalibrating = false;
    // Until a port is selected or a file loaded: a signed axis's whole range
    // about a centre at 0.
    TCalibration FCalibration{
        .MaxLeftUPX = -32767, .MaxLeftUPy = -32767, .MaxrightDownx = 32767, .MaxrightDowny = 32767, .MaxZ = 32767};
    // Whether the last load took the shared calibration.
    bool FSharedLoaded = false;
    // Whether the calibration in force is the user's own: loaded from their
    // file, or made by them and accepted by the owner.
    bool FCalibrationOwn = false;
    std::int32_t FNumButtons = 2;
    platform::JoystickCaps FDeviceCaps;
    // Whether FDeviceCaps describes a device: false until a query succeeds.
    bool FDeviceCapsRead = false;
    double FFactorDownY = 0;
    double FFactorUpY = 0;
    double FFactorRightX = 0;
    double FFactorLeftX = 0;
    double FFactorZ = 0;
};

} // namespace joystick
