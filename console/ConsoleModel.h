#pragma once

#include "joystick/Calibration.h"
#include "platform/settings/Registry.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace console {

// What the console commands of the chassis: the main window's differential
// drive.
class TChassisCommands {
public:
    virtual ~TChassisCommands() = default;
    virtual void SetForwardSpeed(double Speed) = 0;
    virtual void SetAngularSpeed(double Speed) = 0;
    virtual void SetHalted(bool Halted) = 0;
};

// The four sliders of the main window.
enum class TSlider { Motor1, Motor2, Move, Turn };

// The motor modes a joystick button switches, on both motors at once.
enum class TMotorMode { Freewheel, HalfStep, OutputLines };

// What the main window shows of the model's decisions. A slider moved or a
// box ticked runs the control's own handler, as the operator's hand would.
class TConsoleView {
public:
    virtual ~TConsoleView() = default;
    virtual void ShowSlider(TSlider Slider, int Position) = 0;
    virtual void ToggleMotorMode(TMotorMode Mode) = 0;
    // "Zastavit" while the board runs, "Rozjet" while it is held.
    virtual void ShowHeld(bool Held) = 0;
    // The mouse lets go of whatever slider it drags or holds pressed: the
    // hand still on the button moves nothing until it presses again.
    virtual void LetGoOfSliders() = 0;
    // A line for the operator on standard error.
    virtual void Notice(const std::string& Text) = 0;
};

// The console's rules, without a window: what the sliders command of the
// chassis, when the joystick steers it, the hold, and the settings the
// console keeps. The main window asks it and shows what it decides.
class TConsoleModel {
public:
    explicit TConsoleModel(TConsoleView& View);

    // The chassis commanded from now on; none while the window has no
    // chassis (before its creation, while it is closing).
    void SetChassis(TChassisCommands* Chassis) { chassis_ = Chassis; }

    // ---- Slider and speed mappings

    // The stick's dead zone, as a share of full deflection either side.
    static constexpr double StickDeadZone = 0.1;
    // A chassis slider's position for a stick deflection (full deflection
    // 1): nothing within the dead zone (its ends included), then linear up
    // to 100 at full deflection, limited to the slider's range.
    static int StickPosition(double Deflection);

    // ---- A calibration's centre

    // A stick left alone rests at the middle of the range it sweeps, not
    // where it was held as its centre was taken. On an axis whose centre
    // lies a share c of the way along that range, the middle lies 0.5 - c
    // of the range from the centre, on a side spanning 1 - c of it; inside
    // the dead zone means (0.5 - c) / (1 - c) <= StickDeadZone, and the
    // same mirrored. So the centre may lie between these shares of the
    // range, and a centre outside them would make the stick at rest steer.
    static constexpr double CentreLowestShare = (0.5 - StickDeadZone) / (1 - StickDeadZone);
    static constexpr double CentreHighestShare = 0.5 / (1 - StickDeadZone);
    // The deflection (full deflection 1) a stick resting at the middle of
    // Low..High reads on an axis calibrated with Centre; 0 on an axis
    // without a range, which UsableRange judges.
    static double RestDeflection(std::int32_t Low, std::int32_t Centre, std::int32_t High);
    // Whether the stick at rest reads inside the dead zone on both axes
    // with the calibration: only then may the console take it.
    static bool RestsInDeadZone(const joystick::TCalibration& Value);
    // Where Centre lies along Low..High, as a share (0.5 at the middle).
    static double CentreShare(std::int32_t Low, std::int32_t Centre, std::int32_t High);
    // The speed of a chassis slider's position between its two limits.
    static double ChassisSliderSpeed(int Position, double Min, double Max);
    // The speed of a motor slider's position, in revolutions per second,
    // between the motor's two limits.
    static double MotorSliderSpeed(int Position, double MinRevolutions, double MaxRevolutions);

    // The chassis sliders' limits, as the edits beside them last read.
    double MoveSpeedMin = 0;
    double MoveSpeedMax = 0;
    double RotateSpeedMin = 0;
    double RotateSpeedMax = 0;

    // ---- The wheel geometry

    // The fastest wheel speed, m/s, the two chassis sliders can command
    // together (either at either end) on a chassis with the wheel distance.
    double FastestSliderWheelSpeed(double WheelDistance) const;
    // Whether a wheel distance or diameter keeps every wheel speed the
    // chassis sliders can command within FastestRevolutions (the motor's
    // fastest speed whose period the wire carries, one way or the other):
    // a wheel asked for more would get the shortest period, the fastest
    // spin there is. Signs only turn directions round, and a diameter of 0
    // (no wheel) commands standstill; a value that is not finite is never
    // taken. Highest and Lowest tell the bound for the refusal.
    bool WheelDistanceTaken(double Distance, double Diameter, double FastestRevolutions, double& Highest) const;
    bool WheelDiameterTaken(double Diameter, double Distance, double FastestRevolutions, double& Lowest) const;
    // Whether Value in place of Limit (one of the four slider limits above)
    // keeps every wheel speed the chassis sliders can command within
    // FastestRevolutions on the geometry given, as the geometry fields are
    // held to it. A limit no larger in size than the one it replaces is
    // always taken; a value that is not finite never is. Highest tells the
    // bound for the refusal.
    bool SpeedLimitTaken(const double& Limit, double Value, double Diameter, double Distance,
                         double FastestRevolutions, double& Highest) const;

    // A chassis slider at Position: its speed to the chassis.
    void MoveSliderChanged(int Position);
    void TurnSliderChanged(int Position);

    // ---- Rest

    // Both wheels' commanded speeds to 0, whichever slider set them.
    void WheelsToRest();
    // Every slider and both wheels at rest, the mouse's hold on a slider
    // let go of first.
    void AllToRest();

    // ---- The hold ("Zastavit" / "Rozjet")

    bool Held() const { return held_; }
    // The operator's button: holds a running board, releases a held one.
    void ToggleHold();
    // Held, never released.
    void Hold();
    // The hold in force told to a board that may know nothing of it (a port
    // just opened).
    void RepeatHold();
    // Esc: holds the board as "Zastavit" does and returns every slider and
    // both wheels to rest, so that "Rozjet" releases a robot standing. What
    // the hands still hold takes nothing back: a dragged slider is let go
    // of, and a stick held out steers again only once seen at rest.
    void StopKey();

    // ---- The joystick

    // The stick steers only once it has been seen at rest: a stick resting
    // off its calibrated centre (an uncalibrated one, say) would otherwise
    // drive the robot off with nobody touching it.
    void AwaitStickAtRest();
    // Whether the stick's reports move the chassis sliders, given that
    // steering is ticked: captured and there (StickPresent), seen at rest,
    // no calibration running.
    bool StickInCharge(bool StickPresent) const;
    // Whether the stick drives the chassis now, steering ticked or not.
    bool StickSteers(bool SteeringTicked, bool StickPresent) const;
    // The stick lets go of the chassis (pulled out, switched off, its
    // steering unticked, a calibration begun): the chassis sliders and both
    // wheels go to rest, instead of leaving the robot driving at the stick's
    // last deflection.
    void ReleaseChassisFromStick();
    // Steering ticked or unticked: taken from the stick it lets go of the
    // chassis; given back, the stick takes it over only from rest.
    void SteeringSwitched(bool Ticked, bool StickPresent);
    // A stick pulled out mid-drive would leave the robot running at the last
    // speed it gave: the chassis stops as a stick back at its centre would.
    void StickLost(bool SteeringTicked);
    // A report of the stick: with steering ticked its position moves the
    // chassis sliders once the stick is in charge, and a button pressed or
    // released toggles its motor mode on both motors.
    void StickMoved(std::int32_t XPos, std::int32_t YPos, std::uint16_t ButtonStatus, double XScaledBy,
                    double YScaledBy, bool SteeringTicked);
    // The buttons of the last report.
    std::uint32_t LastButtons() const { return lastButtons_; }

    // While one lives, a calibration runs: the operator sweeps the stick to
    // its extremes, which must not drive the robot. Afterwards the stick
    // steers again once it has come back to rest under its new calibration.
    class TCalibrationRun {
    public:
        explicit TCalibrationRun(TConsoleModel& Model);
        ~TCalibrationRun();
        TCalibrationRun(const TCalibrationRun&) = delete;
        TCalibrationRun& operator=(const TCalibrationRun&) = delete;

    private:
        TConsoleModel& model_;
    };

    // ---- Settings

    enum class TSettingKind { Float, Integer };
    struct TSetting {
        const char* Name;
        TSettingKind Kind;
        double Default;
        // The joystick's limits, which an empty range does not overwrite.
        bool StickLimit;
    };
    // The settings, by their places in Settings.
    enum class TSettingId : std::size_t {
        WheelsDiameter,
        WheelsDistance,
        WheelsMinRevolutions,
        WheelsMaxRevolutions,
        JoystickCalibrationMinX,
        JoystickCalibrationMinY,
        JoystickCalibrationMaxX,
        JoystickCalibrationMaxY,
        MoveSpeedMin,
        MoveSpeedMax,
        RotateSpeedMin,
        RotateSpeedMax,
    };
    static constexpr std::size_t SettingCount = 12;
    // The console's twelve settings under its key, in the order they are
    // read. The names, kinds and defaults are what users' files hold.
    static const std::array<TSetting, SettingCount> Settings;
    static const TSetting& Setting(TSettingId Id) { return Settings[static_cast<std::size_t>(Id)]; }
    // The order they are written in at the exit.
    static const std::array<TSettingId, SettingCount> WriteOrder;
    // The settings read at the start (Value gives each one's value) that
    // must give way to their defaults, in the order to replace them, so that
    // the chassis sliders' fastest speeds stay within FastestRevolutions, as
    // the fields hold typed values to it: an earlier version saved whatever
    // was typed (a wheel distance of 1e308). First each value that breaks
    // the bound with the others at their defaults; then, where values that
    // each hold break it together, the geometry gives way before the limits.
    static std::vector<TSettingId> ChassisSettingsRefused(const std::function<double(TSettingId Id)>& Value,
                                                          double FastestRevolutions);

    // Reads every setting in turn and hands it to Apply before the next is
    // read: its value as stored, or its default (stored first when missing).
    // A value that cannot be read or written keeps its default and the
    // values after it are still read. With LeaveStickLimits the joystick's
    // limits are neither read, stored nor applied. Returns the first
    // failure's error box text, empty when there was none.
    static std::string RestoreAll(platform::TRegistry& Registry,
                                  const std::function<void(TSettingId Id, double Value)>& Apply,
                                  bool LeaveStickLimits = false);
    // Writes every setting, in WriteOrder, as one batch; Current gives each
    // one's value. With KeepStoredStickLimits the joystick's limits are
    // left as stored. Raises platform::ERegistryException.
    static void WriteAll(platform::TRegistry& Registry, bool KeepStoredStickLimits,
                         const std::function<double(TSettingId Id)>& Current);
    // Whether the stored joystick limits span a range: all four readable as
    // integers, and usable.
    static bool StoredStickLimitsUsable(const platform::TRegistry& Registry);
    // Whether the exit keeps the stored joystick limits instead of the ones
    // in force: those have no range (a stick pulled out while its range was
    // taken) and would replace the user's good ones for every later start.
    static bool KeepStoredStickLimits(const platform::TRegistry& Registry, std::int32_t Left, std::int32_t Up,
                                      std::int32_t Right, std::int32_t Down);

private:
    static void Write(platform::TRegistry& Registry, const TSetting& Setting, double Value);

    TConsoleView& view_;
    TChassisCommands* chassis_ = nullptr;
    bool held_ = false;
    bool stickSeenAtRest_ = false;
    bool stickWaitReported_ = false;
    bool calibrating_ = false;
    std::uint32_t lastButtons_ = 0;
};

} // namespace console
