#include "console/ConsoleModel.h"

#include "joystick/Joystickex.h"
#include "platform/Rounding.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace console {

namespace {

double Sign(double Value)
{
    return Value < 0 ? -1.0 : (Value > 0 ? 1.0 : 0.0);
}

} // namespace

TConsoleModel::TConsoleModel(TConsoleView& View) : view_(View)
{
}

// ---------------------------------------------------------------------------
// Slider and speed mappings

int TConsoleModel::StickPosition(double Deflection)
{
    if (!(Deflection > StickDeadZone || Deflection < -StickDeadZone))
        return 0;
    const double sign = Deflection < 0 ? -1.0 : 1.0;
    const double p = platform::RoundHalfToEven((Deflection - sign * StickDeadZone) / (1 - StickDeadZone) * 100);
    return static_cast<int>(std::clamp(p, -100.0, 100.0));
}

// ---------------------------------------------------------------------------
// A calibration's centre

double TConsoleModel::RestDeflection(std::int32_t Low, std::int32_t Centre, std::int32_t High)
{
    // In 64 bits: the limits of a hand-edited file may lie anywhere.
    const std::int64_t low = Low, centre = Centre, high = High;
    if (high <= low)
        return 0;
    // Twice the middle, so that an odd range stays exact.
    const std::int64_t twiceRest = low + high;
    if (twiceRest > 2 * centre)
        return static_cast<double>(twiceRest - 2 * centre) / static_cast<double>(2 * (high - centre));
    if (twiceRest < 2 * centre)
        return -static_cast<double>(2 * centre - twiceRest) / static_cast<double>(2 * (centre - low));
    return 0;
}

bool TConsoleModel::RestsInDeadZone(const joystick::TCalibration& Value)
{
    // The dead zone itself, not the sliders' first step beyond it (which
    // rounds a little more to rest): the bound the refusal states holds
    // exactly.
    const auto inside = [](double Deflection) { return std::abs(Deflection) <= StickDeadZone; };
    return inside(RestDeflection(Value.MaxLeftUPX, Value.CenterX, Value.MaxrightDownx)) &&
           inside(RestDeflection(Value.MaxLeftUPy, Value.CenterY, Value.MaxrightDowny));
}

double TConsoleModel::CentreShare(std::int32_t Low, std::int32_t Centre, std::int32_t High)
{
    const std::int64_t span = std::int64_t{High} - Low;
    return span > 0 ? static_cast<double>(std::int64_t{Centre} - Low) / static_cast<double>(span) : 0.5;
}

double TConsoleModel::ChassisSliderSpeed(int Position, double Min, double Max)
{
    if (Position == 0)
        return 0;
    const double p = Position;
    return Sign(p) * Min + (Max - Min) * p / 100;
}

double TConsoleModel::MotorSliderSpeed(int Position, double MinRevolutions, double MaxRevolutions)
{
    const double p = Position;
    return Sign(p) * MinRevolutions + (MaxRevolutions - MinRevolutions) * p / 32767;
}

double TConsoleModel::FastestSliderWheelSpeed(double WheelDistance) const
{
    // A slider's speeds lie between its two limits, whichever is larger.
    const double forward = std::max(std::abs(MoveSpeedMin), std::abs(MoveSpeedMax));
    const double turn = std::max(std::abs(RotateSpeedMin), std::abs(RotateSpeedMax));
    return forward + turn * std::abs(WheelDistance) / 2;
}

bool TConsoleModel::WheelDistanceTaken(double Distance, double Diameter, double FastestRevolutions,
                                       double& Highest) const
{
    const double fastestWheel = FastestRevolutions * std::numbers::pi * std::abs(Diameter);
    const double forward = FastestSliderWheelSpeed(0);
    const double turn = std::max(std::abs(RotateSpeedMin), std::abs(RotateSpeedMax));
    Highest = turn > 0 ? std::max(0.0, 2 * (fastestWheel - forward) / turn) : HUGE_VAL;
    return std::isfinite(Distance) && FastestSliderWheelSpeed(Distance) <= fastestWheel;
}

namespace {

// Whether every wheel speed two chassis sliders with these limits can
// command on this geometry lies within FastestRevolutions (a diameter of 0:
// no wheel, the motors stand).
bool ChassisWithinFastest(double Diameter, double Distance, double MoveMin, double MoveMax, double RotateMin,
                          double RotateMax, double FastestRevolutions)
{
    for (const double value : {Diameter, Distance, MoveMin, MoveMax, RotateMin, RotateMax})
        if (!std::isfinite(value))
            return false;
    if (Diameter == 0)
        return true;
    const double forward = std::max(std::abs(MoveMin), std::abs(MoveMax));
    const double turn = std::max(std::abs(RotateMin), std::abs(RotateMax));
    return forward + turn * std::abs(Distance) / 2 <= FastestRevolutions * std::numbers::pi * std::abs(Diameter);
}

} // namespace

bool TConsoleModel::SpeedLimitTaken(const double& Limit, double Value, double Diameter, double Distance,
                                    double FastestRevolutions, double& Highest) const
{
    const bool turn = &Limit == &RotateSpeedMin || &Limit == &RotateSpeedMax;
    const double fastestWheel = FastestRevolutions * std::numbers::pi * std::abs(Diameter);
    if (Diameter == 0 || !std::isfinite(Diameter) || !std::isfinite(Distance)) {
        Highest = HUGE_VAL;
    } else if (turn) {
        const double forward = std::max(std::abs(MoveSpeedMin), std::abs(MoveSpeedMax));
        Highest = Distance != 0 ? std::max(0.0, 2 * (fastestWheel - forward) / std::abs(Distance)) : HUGE_VAL;
    } else {
        const double turnSpeed = std::max(std::abs(RotateSpeedMin), std::abs(RotateSpeedMax));
        Highest = std::max(0.0, fastestWheel - turnSpeed * std::abs(Distance) / 2);
    }
    if (!std::isfinite(Value))
        return false;
    return std::abs(Value) <= std::abs(Limit) || std::abs(Value) <= Highest;
}

bool TConsoleModel::WheelDiameterTaken(double Diameter, double Distance, double FastestRevolutions,
                                       double& Lowest) const
{
    Lowest = FastestSliderWheelSpeed(Distance) / (FastestRevolutions * std::numbers::pi);
    return std::isfinite(Diameter) && (Diameter == 0 || std::abs(Diameter) >= Lowest);
}

std::vector<TConsoleModel::TSettingId>
TConsoleModel::ChassisSettingsRefused(const std::function<double(TSettingId Id)>& Value, double FastestRevolutions)
{
    using enum TSettingId;
    constexpr std::array<TSettingId, 6> order = {WheelsDistance, WheelsDiameter, MoveSpeedMax,
                                                 MoveSpeedMin,   RotateSpeedMax, RotateSpeedMin};
    std::array<double, SettingCount> values{};
    std::array<double, SettingCount> defaults{};
    for (const TSettingId id : order) {
        values[static_cast<std::size_t>(id)] = Value(id);
        defaults[static_cast<std::size_t>(id)] = Setting(id).Default;
    }
    const auto holds = [FastestRevolutions](const std::array<double, SettingCount>& v) {
        const auto at = [&v](TSettingId Id) { return v[static_cast<std::size_t>(Id)]; };
        return ChassisWithinFastest(at(WheelsDiameter), at(WheelsDistance), at(MoveSpeedMin), at(MoveSpeedMax),
                                    at(RotateSpeedMin), at(RotateSpeedMax), FastestRevolutions);
    };
    std::vector<TSettingId> refused;
    const auto refuse = [&](TSettingId Id) {
        refused.push_back(Id);
        values[static_cast<std::size_t>(Id)] = defaults[static_cast<std::size_t>(Id)];
    };
    for (const TSettingId id : order) {
        std::array<double, SettingCount> alone = defaults;
        alone[static_cast<std::size_t>(id)] = values[static_cast<std::size_t>(id)];
        if (!holds(alone))
            refuse(id);
    }
    for (const TSettingId id : order) {
        if (holds(values))
            break;
        if (!(values[static_cast<std::size_t>(id)] == defaults[static_cast<std::size_t>(id)]))
            refuse(id);
    }
    return refused;
}

void TConsoleModel::MoveSliderChanged(int Position)
{
    chassis_->SetForwardSpeed(ChassisSliderSpeed(Position, MoveSpeedMin, MoveSpeedMax));
}

void TConsoleModel::TurnSliderChanged(int Position)
{
    chassis_->SetAngularSpeed(ChassisSliderSpeed(Position, RotateSpeedMin, RotateSpeedMax));
}

// ---------------------------------------------------------------------------
// Rest

void TConsoleModel::WheelsToRest()
{
    // A slider already at rest runs no handler, and the wheels' speeds may
    // come from another one: the chassis's speeds left over from a motor
    // slider would go on turning the robot with every slider at 0.
    chassis_->SetAngularSpeed(0);
    chassis_->SetForwardSpeed(0);
}

void TConsoleModel::AllToRest()
{
    // A drag still held would put its slider back under the pointer at the
    // next move of the mouse, and "Rozjet" (or the hold a device coming back
    // brings) would then release a robot that drives at once.
    view_.LetGoOfSliders();
    for (const TSlider slider : {TSlider::Motor1, TSlider::Motor2, TSlider::Move, TSlider::Turn})
        view_.ShowSlider(slider, 0);
    WheelsToRest();
}

// ---------------------------------------------------------------------------
// The hold

void TConsoleModel::ToggleHold()
{
    // The caption changes only once the board has been told.
    chassis_->SetHalted(!held_);
    held_ = !held_;
    view_.ShowHeld(held_);
}

void TConsoleModel::Hold()
{
    if (!held_)
        ToggleHold();
}

void TConsoleModel::RepeatHold()
{
    chassis_->SetHalted(held_);
}

void TConsoleModel::StopKey()
{
    // The window's last boxes (its settings or the calibration file not
    // written) come after the chassis is gone: nothing is left to hold.
    if (!chassis_)
        return;
    Hold();
    // "Rozjet" then releases a robot standing, not one that leaps back to
    // speeds nobody holds any more.
    AllToRest();
    // Likewise a stick still held out: its next report would set the
    // sliders straight back to its deflection.
    AwaitStickAtRest();
}

// ---------------------------------------------------------------------------
// The joystick

void TConsoleModel::AwaitStickAtRest()
{
    stickSeenAtRest_ = false;
    stickWaitReported_ = false;
}

bool TConsoleModel::StickInCharge(bool StickPresent) const
{
    return StickPresent && stickSeenAtRest_ && !calibrating_;
}

bool TConsoleModel::StickSteers(bool SteeringTicked, bool StickPresent) const
{
    return SteeringTicked && StickInCharge(StickPresent);
}

void TConsoleModel::ReleaseChassisFromStick()
{
    // A report that comes while the window is closing finds no chassis.
    if (!chassis_)
        return;
    view_.ShowSlider(TSlider::Turn, 0);
    view_.ShowSlider(TSlider::Move, 0);
    WheelsToRest();
}

void TConsoleModel::SteeringSwitched(bool Ticked, bool StickPresent)
{
    if (!Ticked && StickInCharge(StickPresent))
        ReleaseChassisFromStick();
    AwaitStickAtRest();
}

void TConsoleModel::StickLost(bool SteeringTicked)
{
    if (SteeringTicked)
        ReleaseChassisFromStick();
}

void TConsoleModel::StickMoved(std::int32_t XPos, std::int32_t YPos, std::uint16_t ButtonStatus, double XScaledBy,
                               double YScaledBy, bool SteeringTicked)
{
    if (SteeringTicked) {
        // Full deflection reports the scale values.
        const int angular = StickPosition(XPos / XScaledBy);
        // The stick's forward side reports negative Y.
        const int forward = StickPosition(-static_cast<double>(YPos) / YScaledBy);
        if (!stickSeenAtRest_ && angular == 0 && forward == 0)
            stickSeenAtRest_ = true;
        if (!stickSeenAtRest_ && !calibrating_ && !stickWaitReported_) {
            stickWaitReported_ = true;
            view_.Notice("the joystick steers the chassis once it has been seen at rest; it reads X " +
                         std::to_string(XPos) + ", Y " + std::to_string(YPos) +
                         " now (calibrate it if it never comes to rest)");
        }
        if (stickSeenAtRest_ && !calibrating_) {
            view_.ShowSlider(TSlider::Turn, angular);
            view_.ShowSlider(TSlider::Move, forward);
        }
        if (ButtonStatus != lastButtons_) {
            if (ButtonStatus & 0x1)
                view_.ToggleMotorMode(TMotorMode::Freewheel);
            if (ButtonStatus & 0x2)
                view_.ToggleMotorMode(TMotorMode::HalfStep);
            if (ButtonStatus & 0x4)
                view_.ToggleMotorMode(TMotorMode::OutputLines);
        }
    }
    lastButtons_ = ButtonStatus;
}

TConsoleModel::TCalibrationRun::TCalibrationRun(TConsoleModel& Model) : model_(Model)
{
    model_.calibrating_ = true;
}

TConsoleModel::TCalibrationRun::~TCalibrationRun()
{
    model_.calibrating_ = false;
    model_.AwaitStickAtRest();
}

// ---------------------------------------------------------------------------
// Settings

const std::array<TConsoleModel::TSetting, TConsoleModel::SettingCount> TConsoleModel::Settings = {{
    {"WheelsDiameter", TSettingKind::Float, 0.1, false},
    {"WheelsDistance", TSettingKind::Float, 0.34, false},
    // Both motors take the speed range; it is written back from motor 1's.
    {"WheelsMinRevolutions", TSettingKind::Float, 0.1, false},
    {"WheelsMaxRevolutions", TSettingKind::Float, 3.0, false},
    // The stick's limits replace those of its calibration file as they are.
    {"JoystickCalibrationMinX", TSettingKind::Integer, -300, true},
    {"JoystickCalibrationMinY", TSettingKind::Integer, -300, true},
    {"JoystickCalibrationMaxX", TSettingKind::Integer, 300, true},
    {"JoystickCalibrationMaxY", TSettingKind::Integer, 300, true},
    {"MoveSpeedMin", TSettingKind::Float, 0.03, false},
    {"MoveSpeedMax", TSettingKind::Float, 0.3, false},
    {"RotateSpeedMin", TSettingKind::Float, 0.03, false},
    {"RotateSpeedMax", TSettingKind::Float, 0.3, false},
}};

// The exit writes the wheel distance first, then the rest as read: a file
// that cannot be written is reported by the first value of the batch,
// "WheelsDistance".
const std::array<TConsoleModel::TSettingId, TConsoleModel::SettingCount> TConsoleModel::WriteOrder = {
    TSettingId::WheelsDistance,          TSettingId::WheelsDiameter,          TSettingId::WheelsMinRevolutions,
    TSettingId::WheelsMaxRevolutions,    TSettingId::JoystickCalibrationMinX, TSettingId::JoystickCalibrationMinY,
    TSettingId::JoystickCalibrationMaxX, TSettingId::JoystickCalibrationMaxY, TSettingId::MoveSpeedMin,
    TSettingId::MoveSpeedMax,            TSettingId::RotateSpeedMin,          TSettingId::RotateSpeedMax,
};

void TConsoleModel::Write(platform::TRegistry& Registry, const TSetting& Setting, double Value)
{
    if (Setting.Kind == TSettingKind::Integer)
        Registry.WriteInteger(Setting.Name, static_cast<std::int32_t>(Value));
    else
        Registry.WriteFloat(Setting.Name, Value);
}

// A value that cannot be read (a hand-edited entry of the wrong kind) or
// written keeps its default, and the values after it are still read: one
// typing error must not leave the geometry and the speed limits at 0. The
// exit writes every value back with its proper kind, which repairs the entry.
std::string TConsoleModel::RestoreAll(platform::TRegistry& Registry,
                                      const std::function<void(TSettingId Id, double Value)>& Apply,
                                      bool LeaveStickLimits)
{
    std::string failure;
    for (std::size_t i = 0; i < SettingCount; ++i) {
        const TSetting& setting = Settings[i];
        if (LeaveStickLimits && setting.StickLimit)
            continue;
        double value = setting.Default;
        try {
            if (!Registry.ValueExists(setting.Name))
                Write(Registry, setting, setting.Default);
            if (setting.Kind == TSettingKind::Integer)
                value = Registry.ReadInteger(setting.Name);
            else
                value = Registry.ReadFloat(setting.Name);
        } catch (const platform::ERegistryException& e) {
            if (failure.empty())
                failure = platform::ErrorBoxText(e);
            value = setting.Default;
        }
        Apply(static_cast<TSettingId>(i), value);
    }
    return failure;
}

void TConsoleModel::WriteAll(platform::TRegistry& Registry, bool KeepStoredStickLimits,
                             const std::function<double(TSettingId Id)>& Current)
{
    Registry.BeginUpdate();
    for (const TSettingId id : WriteOrder) {
        if (!(KeepStoredStickLimits && Setting(id).StickLimit))
            Write(Registry, Setting(id), Current(id));
    }
    Registry.EndUpdate();
}

bool TConsoleModel::StoredStickLimitsUsable(const platform::TRegistry& Registry)
{
    std::vector<std::int32_t> limits;
    try {
        for (const TSetting& setting : Settings) {
            if (setting.StickLimit)
                limits.push_back(Registry.ReadInteger(setting.Name));
        }
    } catch (const platform::ERegistryException&) {
        // Missing or hand-edited: nothing worth keeping.
        return false;
    }
    return joystick::UsableRange(limits[0], limits[1], limits[2], limits[3]);
}

bool TConsoleModel::KeepStoredStickLimits(const platform::TRegistry& Registry, std::int32_t Left, std::int32_t Up,
                                          std::int32_t Right, std::int32_t Down)
{
    return !joystick::UsableRange(Left, Up, Right, Down) && StoredStickLimitsUsable(Registry);
}

} // namespace console
