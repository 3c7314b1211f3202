#include "console/UMainForm.h"

#include "console/TrackBar.h"
#include "console/UMainFormLayout.h"
#include "console/UPositionDisplayForm.h"
#include "joystick/JoystickexSettings.h"
#include "platform/forms/ApplicationKey.h"
#include "platform/forms/DesignWindow.h"
#include "platform/forms/GuardedHandler.h"
#include "platform/forms/QuitSignals.h"
#include "platform/forms/WheelFocus.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <functional>
#include <iostream>
#include <numbers>
#include <stdexcept>
#include <utility>
#include <vector>

console::TMainForm* MainForm = nullptr;

namespace console {

namespace {

// The console's joystick: the component's own defaults, polled. A calibrated
// stick reports X from -XScaledBy to XScaledBy, Y likewise.
joystick::TJoystickexSettings StickSettings()
{
    joystick::TJoystickexSettings settings;
    settings.Polling = true;
    return settings;
}

void Toggle(QCheckBox& Box)
{
    Box.setChecked(!Box.isChecked());
}

// The model's commands, to the window's differential drive.
class TDriveCommands final : public TChassisCommands {
public:
    explicit TDriveCommands(motor::TDifferentialDrive& Drive) : drive_(Drive) {}
    void SetForwardSpeed(double Speed) override { drive_.SetForwardSpeed(Speed); }
    void SetAngularSpeed(double Speed) override { drive_.SetAngularSpeed(Speed); }
    void SetHalted(bool Halted) override { drive_.SetHalted(Halted); }

private:
    motor::TDifferentialDrive& drive_;
};

} // namespace

TMainForm::TMainForm(const TConsoleServices& Services)
    : Model(*this),
      loop_(Services.Loop),
      boxes_(Services.Boxes),
      format_(Services.FormatSettings),
      registryFileName_(Services.RegistryFileName),
      makeSerialDevice_(Services.MakeSerialDevice),
      odometrySink_(Services.OdometrySink)
{
    MainForm = this;
    setWindowTitle(QStringLiteral("Kelmaris"));
    platform::PlaceDesignWindow(*this, DesignLeft, DesignTop, DesignWidth, DesignHeight);
    LayOutMainForm(*this);
    platform::WheelOnlyWithFocus(*this);
    BindHandlers();
    platform::ScrollWhenLargerThanScreen(*this);

    Timer1 = std::make_unique<platform::TTimer>(
        loop_, 100, platform::Guarded(boxes_, [this](platform::TObject* Sender) { Timer1Timer(Sender); }));
    Timer1->SetEnabled(true);

    Joystickex1 = std::make_unique<joystick::TJoystickex>(nullptr, loop_, Services.Joysticks, Services.ExecutablePath);
    joystick::ApplyStoredSettings(*Joystickex1, StickSettings());
    Joystickex1->JoyMove = platform::Guarded(boxes_, std::bind_front(&TMainForm::Joystickex1JoyMove, this));
    Joystickex1->OnJoystickLost = platform::Guarded(boxes_, std::bind_front(&TMainForm::Joystickex1JoystickLost, this));
    Joystickex1->OnJoystickFound = platform::Guarded(boxes_, std::bind_front(&TMainForm::Joystickex1JoystickFound, this));

    platform::RunGuarded(boxes_, [this] { FormCreate(this); });
}

TMainForm::~TMainForm()
{
    FormDestroy(this);
    // The components go after FormDestroy: the joystick saves its
    // calibration file and releases the stick. A save that fails is the
    // application's error, shown in its box as the demo shows it; that box
    // lets the loop run, and no report may reach this half-destroyed window
    // (the chassis is gone) meanwhile.
    Joystickex1->Deactivate();
    Joystickex1->JoyMove = nullptr;
    Joystickex1->OnJoystickLost = nullptr;
    Joystickex1->OnJoystickFound = nullptr;
    Joystickex1->OnAutoSaveError = [this](platform::TObject*, const std::string& Message) {
        boxes_.ShowError(Message);
    };
    Joystickex1.reset();
    Timer1.reset();
    if (MainForm == this)
        MainForm = nullptr;
}

void TMainForm::BindHandlers()
{
    // Assigned once the design's initial state stands.
    const auto Bind = [this](auto* Sender, auto OnEvent, void (TMainForm::*Handler)(QObject*)) {
        platform::Bind(boxes_, this, Sender, OnEvent, Handler);
    };
    Bind(CheckBox1, &QCheckBox::toggled, &TMainForm::CheckBox1Click);
    Bind(CheckBox2, &QCheckBox::toggled, &TMainForm::CheckBox2Click);
    Bind(CheckBox3, &QCheckBox::toggled, &TMainForm::CheckBox3Click);
    Bind(CheckBox4, &QCheckBox::toggled, &TMainForm::CheckBox4Click);
    Bind(CheckBox5, &QCheckBox::toggled, &TMainForm::CheckBox5Click);
    Bind(CheckBox6, &QCheckBox::toggled, &TMainForm::CheckBox6Click);
    Bind(CheckBox7, &QCheckBox::toggled, &TMainForm::CheckBox7Click);
    Bind(CheckBox8, &QCheckBox::toggled, &TMainForm::CheckBox8Click);

    Bind(TrackBar1, &TTrackBar::OnChange, &TMainForm::TrackBar1Change);
    Bind(TrackBar2, &TTrackBar::OnChange, &TMainForm::TrackBar2Change);
    Bind(TrackBar3, &TTrackBar::OnChange, &TMainForm::TrackBar3Change);
    Bind(TrackBar4, &TTrackBar::OnChange, &TMainForm::TrackBar4Change);

    Bind(Button2, &QPushButton::clicked, &TMainForm::Button2Click);
    Bind(Button1, &QPushButton::clicked, &TMainForm::Button1Click);
    Bind(Button3, &QPushButton::clicked, &TMainForm::Button3Click);
    Bind(Button4, &QPushButton::clicked, &TMainForm::Button4Click);
    Bind(Kalibrovat, &QPushButton::clicked, &TMainForm::KalibrovatClick);

    Bind(Edit1, &QLineEdit::textChanged, &TMainForm::Edit1Change);
    Bind(Edit2, &QLineEdit::textChanged, &TMainForm::Edit2Change);
    Bind(Edit3, &QLineEdit::textChanged, &TMainForm::Edit3Change);
    Bind(Edit4, &QLineEdit::textChanged, &TMainForm::Edit4Change);
    Bind(Edit5, &QLineEdit::textChanged, &TMainForm::Edit5Change);
    Bind(Edit6, &QLineEdit::textChanged, &TMainForm::Edit6Change);

    // The operator's choice of an item, also of the one already chosen; the
    // program's selections run nothing.
    Bind(ComboBox1, &QComboBox::activated, &TMainForm::ComboBox1Change);
    Bind(ComboBox2, &QComboBox::activated, &TMainForm::ComboBox2Change);

    // Anywhere in the program: either window, whichever control has the
    // focus, and while a message box or the calibration dialogue is open.
    auto* stopKey = new platform::ApplicationKey(Qt::Key_Escape, this);
    Bind(stopKey, &platform::ApplicationKey::OnPressed, &TMainForm::StopKeyPressed);
}

std::string TMainForm::Readout(double Value) const
{
    return platform::FormatReadout(Value, format_);
}

std::string TMainForm::EditText(double Value) const
{
    return platform::FormatEdit(Value, format_);
}

void TMainForm::SetText(QLabel& Label, const std::string& Text)
{
    // The readouts are rewritten ten times a second; an unchanged one is
    // neither measured nor repainted again.
    const QString text = QString::fromStdString(Text);
    if (Label.text() == text)
        return;
    Label.setText(text);
    Label.adjustSize();
}

namespace {

// A bound for a refusal, to 4 significant digits, rounded towards the values
// taken, so that the number shown is itself taken.
double RoundedBound(double Value, bool Down)
{
    if (!(Value > 0) || !std::isfinite(Value))
        return Value;
    const double unit = std::pow(10.0, std::floor(std::log10(Value)) - 3);
    return (Down ? std::floor(Value / unit) : std::ceil(Value / unit)) * unit;
}

} // namespace

// ---------------------------------------------------------------------------
// Start-up, settings and shutdown

void TMainForm::ApplySetting(TConsoleModel::TSettingId Id, double Value)
{
    using enum TConsoleModel::TSettingId;
    switch (Id) {
    case WheelsDiameter: Drive->SetWheelDiameter(Value); break;
    case WheelsDistance: Drive->WheelDistance = Value; break;
    case WheelsMinRevolutions: Drive->Motor1->MinRevolutions = Drive->Motor2->MinRevolutions = Value; break;
    case WheelsMaxRevolutions: Drive->Motor1->MaxRevolutions = Drive->Motor2->MaxRevolutions = Value; break;
    case JoystickCalibrationMinX: Joystickex1->SetMaxLeftUPX(static_cast<std::int32_t>(Value)); break;
    case JoystickCalibrationMinY: Joystickex1->SetMaxLeftUPy(static_cast<std::int32_t>(Value)); break;
    case JoystickCalibrationMaxX: Joystickex1->SetMaxrightDownx(static_cast<std::int32_t>(Value)); break;
    case JoystickCalibrationMaxY: Joystickex1->SetMaxrightDowny(static_cast<std::int32_t>(Value)); break;
    // A slider limit is shown in its edit; the edit's handler reads it back.
    case MoveSpeedMin: ShowSpeedLimit(*Edit3, Model.MoveSpeedMin = Value); break;
    case MoveSpeedMax: ShowSpeedLimit(*Edit4, Model.MoveSpeedMax = Value); break;
    case RotateSpeedMin: ShowSpeedLimit(*Edit5, Model.RotateSpeedMin = Value); break;
    case RotateSpeedMax: ShowSpeedLimit(*Edit6, Model.RotateSpeedMax = Value); break;
    }
}

double TMainForm::CurrentSetting(TConsoleModel::TSettingId Id) const
{
    using enum TConsoleModel::TSettingId;
    switch (Id) {
    case WheelsDiameter: return Drive->WheelDiameter;
    case WheelsDistance: return Drive->WheelDistance;
    // The motors' speed range is written back from motor 1's.
    case WheelsMinRevolutions: return Drive->Motor1->MinRevolutions;
    case WheelsMaxRevolutions: return Drive->Motor1->MaxRevolutions;
    case JoystickCalibrationMinX: return Joystickex1->MaxLeftUPX();
    case JoystickCalibrationMinY: return Joystickex1->MaxLeftUPy();
    case JoystickCalibrationMaxX: return Joystickex1->MaxrightDownx();
    case JoystickCalibrationMaxY: return Joystickex1->MaxrightDowny();
    case MoveSpeedMin: return Model.MoveSpeedMin;
    case MoveSpeedMax: return Model.MoveSpeedMax;
    case RotateSpeedMin: return Model.RotateSpeedMin;
    case RotateSpeedMax: return Model.RotateSpeedMax;
    }
    return 0;
}

void TMainForm::ShowSpeedLimit(QLineEdit& Edit, double Value)
{
    Edit.setText(QString::fromStdString(EditText(Value)));
}

void TMainForm::FormCreate(platform::TObject*)
{
    Registry = std::make_unique<platform::TRegistry>(registryFileName_);
    // A key that can be neither opened nor created shows at the first write.
    Registry->OpenKey(SettingsKey, true);
    Drive = std::make_unique<motor::TDifferentialDrive>(loop_, makeSerialDevice_);
    chassis_ = std::make_unique<TDriveCommands>(*Drive);
    Model.SetChassis(chassis_.get());
    portKeeper_ = std::make_unique<TPortKeeper>(*Drive, Model, static_cast<TConsoleView&>(*this));
    // The last console may have left the board held (its Esc, its
    // "Zastavit"): this one shows "Zastavit" and must mean it, with the robot
    // standing until a slider moves.
    portKeeper_->StartStanding();
    if (odometrySink_) {
        const auto start = std::chrono::steady_clock::now();
        odometryLog_ = std::make_unique<TOdometryLog>(*odometrySink_, [start] {
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        });
    }

    // A user who has not calibrated (no calibration file of their own) gets
    // the shared calibration whole: the limits of their settings, the
    // defaults at a first start, would give its centre another range (the
    // teacher's stick made hypersensitive), and their settings keep nothing
    // of it until they calibrate.
    const std::string failure = TConsoleModel::RestoreAll(
        *Registry, [this](TConsoleModel::TSettingId Id, double Value) { ApplySetting(Id, Value); },
        Joystickex1->CalibrationShared());
    if (!failure.empty())
        boxes_.ShowError(failure);
    BoundStoredChassis();
}

void TMainForm::BoundStoredChassis()
{
    // What an earlier version saved unchecked (a wheel distance of 1e308
    // spun both motors at the shortest period at one slider step) is held
    // to the bound the fields hold typed values to: the default stands in
    // for it, the field's tooltip and standard error say why, and the exit
    // writes the value in force.
    using enum TConsoleModel::TSettingId;
    const double fastest = Drive->Motor1->FastestRevolutionsPerSecond();
    const auto refused = TConsoleModel::ChassisSettingsRefused(
        [this](TConsoleModel::TSettingId Id) { return CurrentSetting(Id); }, fastest);
    for (const TConsoleModel::TSettingId id : refused) {
        const TConsoleModel::TSetting& setting = TConsoleModel::Setting(id);
        const std::string why =
            MainFormText(QT_TRANSLATE_NOOP("TMainForm", "Hodnotu %1 = %2 z nastavení nelze použít: při krajních rychlostech posuvníků by kolo potřebovalo kratší periodu kroku, než jakou lze řadiči poslat (nejvýše %3 otáček/s); platí výchozí hodnota %4."))
                .arg(QString::fromUtf8(setting.Name), QString::fromStdString(EditText(CurrentSetting(id))),
                     QString::fromStdString(Readout(fastest)), QString::fromStdString(EditText(setting.Default)))
                .toStdString();
        ApplySetting(id, setting.Default);
        QLineEdit* edit = id == WheelsDiameter   ? Edit1
                          : id == WheelsDistance ? Edit2
                          : id == MoveSpeedMin   ? Edit3
                          : id == MoveSpeedMax   ? Edit4
                          : id == RotateSpeedMin ? Edit5
                                                 : Edit6;
        RefuseGeometry(*edit, why);
    }
}

void TMainForm::FormDestroy(platform::TObject*)
{
    // The robot stands before anything here can wait: the settings' error
    // box, another program holding their lock.
    if (Drive)
        Drive->StopCommanding();
    if (Registry && Drive) {
        // A calibration that is not the user's own (the shared one, or the
        // defaults where a shared one can be put) stays out of the user's
        // settings, as it stays out of their calibration file.
        const bool own = Joystickex1->SavesCalibration();
        const bool keepStoredLimits =
            !own || TConsoleModel::KeepStoredStickLimits(*Registry, Joystickex1->MaxLeftUPX(),
                                                         Joystickex1->MaxLeftUPy(), Joystickex1->MaxrightDownx(),
                                                         Joystickex1->MaxrightDowny());
        if (keepStoredLimits && own)
            std::cerr << "The joystick's range is empty: kept the joystick limits of the settings" << std::endl;
        // One batch: the settings file is written once, with all twelve
        // values, at EndUpdate.
        platform::RunGuarded(boxes_, [this, keepStoredLimits] {
            try {
                TConsoleModel::WriteAll(*Registry, keepStoredLimits,
                                        [this](TConsoleModel::TSettingId Id) { return CurrentSetting(Id); });
            } catch (const platform::ERegistryException& e) {
                // The box says why the settings were not saved.
                throw std::runtime_error(platform::ErrorBoxText(e));
            }
        });
    }
    Model.SetChassis(nullptr);
    chassis_.reset();
    portKeeper_.reset();
    odometryLog_.reset();
    Drive.reset();
    Registry.reset();
}

void TMainForm::showEvent(QShowEvent* Event)
{
    QWidget::showEvent(Event);
    if (!shown_ && !Event->spontaneous()) {
        shown_ = true;
        platform::RunGuarded(boxes_, [this] { FormShow(this); });
    }
}

void TMainForm::closeEvent(QCloseEvent* Event)
{
    QWidget::closeEvent(Event);
    // Closing the main window ends the program, whatever other window is
    // still open. The robot is let go of at once: the loop may still run
    // a while before the window is destroyed.
    if (Event->isAccepted()) {
        if (Drive)
            Drive->StopCommanding();
        QCoreApplication::quit();
    }
}

void TMainForm::Suspending()
{
    // Held first: when the program goes on, the refresh resumes with the
    // sliders' periods, which a held board does not follow.
    StopKeyPressed(Button3);
    Drive->SendStop();
}

void TMainForm::FormShow(platform::TObject*)
{
    TPositionDisplay* display = PositionDisplay;
    if (display || odometryLog_) {
        Drive->OnPositionChange = [this, display](platform::TObject* Sender) {
            // Published as it is reckoned, step for step: whoever follows
            // the log holds the belief this window shows.
            if (odometryLog_)
                odometryLog_->Step(Drive->PositionX, Drive->PositionY, Drive->Heading, Drive->ForwardSpeed,
                                   Drive->AngularSpeed);
            if (display)
                display->DriveMoved(Sender);
        };
    }
    Drive->OnSpeedChange = [this](platform::TObject* Sender) { DriveChanged(Sender); };
    if (PositionDisplay)
        PositionDisplay->show();
    CheckBox7->setChecked(true);
}

// ---------------------------------------------------------------------------
// Motor panels

void TMainForm::CheckBox1Click(QObject*)
{
    Drive->Motor1->SetFreewheel(CheckBox1->isChecked());
}

void TMainForm::CheckBox2Click(QObject*)
{
    Drive->Motor1->SetHalfStep(CheckBox2->isChecked());
}

void TMainForm::CheckBox3Click(QObject*)
{
    Drive->Motor1->SetOutputLinesControl(CheckBox3->isChecked());
}

void TMainForm::CheckBox4Click(QObject*)
{
    Drive->Motor2->SetFreewheel(CheckBox4->isChecked());
}

void TMainForm::CheckBox5Click(QObject*)
{
    Drive->Motor2->SetHalfStep(CheckBox5->isChecked());
}

void TMainForm::CheckBox6Click(QObject*)
{
    Drive->Motor2->SetOutputLinesControl(CheckBox6->isChecked());
}

void TMainForm::TrackBar1Change(QObject*)
{
    Drive->Motor1->SetRevolutionsPerSecond(TConsoleModel::MotorSliderSpeed(
        TrackBar1->value(), Drive->Motor1->MinRevolutions, Drive->Motor1->MaxRevolutions));
}

void TMainForm::TrackBar2Change(QObject*)
{
    Drive->Motor2->SetRevolutionsPerSecond(TConsoleModel::MotorSliderSpeed(
        TrackBar2->value(), Drive->Motor2->MinRevolutions, Drive->Motor2->MaxRevolutions));
}

void TMainForm::Button2Click(QObject*)
{
    TrackBar1->setValue(0);
}

void TMainForm::Button1Click(QObject*)
{
    TrackBar2->setValue(0);
}

void TMainForm::ShowMotorReadouts(const motor::TStepperMotor& Motor, QLabel& Period, QLabel& RevolutionsPerSecond,
                                  QLabel& StepsPerSecond, QLabel& RevolutionsPerMinute)
{
    SetText(Period, std::to_string(Motor.StepPeriod));
    SetText(RevolutionsPerSecond, Readout(Motor.RevolutionsPerSecond()) + MainFormSaid(QT_TRANSLATE_NOOP("TMainForm", " otáček/sekundu")));
    SetText(StepsPerSecond, Readout(Motor.StepsPerSecond()) + MainFormSaid(QT_TRANSLATE_NOOP("TMainForm", " kroků/sekundu")));
    SetText(RevolutionsPerMinute, Readout(Motor.RevolutionsPerSecond() * 60) + MainFormSaid(QT_TRANSLATE_NOOP("TMainForm", " otáček/minutu")));
}

// ---------------------------------------------------------------------------
// Serial panel

void TMainForm::ComboBox1Change(QObject*)
{
    portKeeper_->SwitchTo(ComboBox1->currentIndex() + 1);
}

void TMainForm::ComboBox2Change(QObject*)
{
    const int rate = std::stoi(ComboBox2->currentText().toStdString());
    // A refused rate: the list shows the rate in force again.
    if (!portKeeper_->ChangeLineRate(rate)) {
        const int item = ComboBox2->findText(QString::number(Drive->Port->Baud()));
        if (item >= 0)
            ComboBox2->setCurrentIndex(item);
    }
    ComboBox2->setToolTip(QString::fromStdString(portKeeper_->LineRateProblem()));
}

// ---------------------------------------------------------------------------
// Status timer

void TMainForm::Timer1Timer(platform::TObject*)
{
    if (!Drive)
        return;
    portKeeper_->Watch();
    // A port whose device went away is as good as closed: the operator
    // must see it (until the device is back and opened again).
    const bool open = portKeeper_->LineOpen();
    // A line that stopped taking bytes is open, but nothing the operator
    // does reaches the robot in time: that shows where the state is read,
    // not only in the tooltip and on standard error.
    const TPortState state = !open ? TPortState::Closed
                             : portKeeper_->LineStalled() ? TPortState::Stalled
                                                           : TPortState::Open;
    if (state != shownPortState_) {
        SetText(*Label1, state == TPortState::Closed   ? MainFormSaid(QT_TRANSLATE_NOOP("TMainForm", "Zavřen"))
                         : state == TPortState::Stalled ? MainFormSaid(QT_TRANSLATE_NOOP("TMainForm", "Zablokován"))
                                                        : MainFormSaid(QT_TRANSLATE_NOOP("TMainForm", "Otevřen")));
        shownPortState_ = state;
    }
    if (portKeeper_->StatusTip() != shownStatusTip_) {
        shownStatusTip_ = portKeeper_->StatusTip();
        Label1->setToolTip(QString::fromStdString(shownStatusTip_));
    }
}

// ---------------------------------------------------------------------------
// Chassis panel

void TMainForm::DriveChanged(platform::TObject*)
{
    if (!Drive)
        return;
    // The position window asks for the readouts ten times a second; while
    // what they are computed from stays the same, bit for bit (-0 and NaN
    // are written as they are), they are not formatted again, so that a
    // robot standing still costs the desktop nothing.
    const motor::TStepperMotor& m1 = *Drive->Motor1;
    const motor::TStepperMotor& m2 = *Drive->Motor2;
    const TReadoutSources sources{static_cast<double>(m1.StepPeriod), m1.RevolutionsPerSecond(), m1.StepsPerSecond(),
                                  static_cast<double>(m2.StepPeriod), m2.RevolutionsPerSecond(), m2.StepsPerSecond(),
                                  Drive->ForwardSpeed,    Drive->Heading,           Drive->AngularSpeed,
                                  Drive->PositionX,       Drive->PositionY};
    if (!shownReadouts_ || std::memcmp(shownReadouts_->data(), sources.data(), sizeof sources) != 0) {
        ShowMotorReadouts(m1, *Label24, *Label15, *Label14, *Label11);
        ShowMotorReadouts(m2, *Label2, *Label18, *Label17, *Label16);
        using std::numbers::pi;
        SetText(*Label26, Readout(Drive->ForwardSpeed) + " m/s");
        SetText(*Label28, Readout(Drive->Heading / pi * 180) + " °");
        SetText(*Label39, Readout(Drive->AngularSpeed / pi * 180) + " °/s");
        SetText(*Label30, Readout(Drive->PositionX) + ", " + Readout(Drive->PositionY));
        shownReadouts_ = sources;
    }
    // Only a text that differs from the value is replaced, so the caret of
    // an edit that already shows it stays where the operator left it. An
    // edit being typed into is left alone until it loses the focus: "0."
    // on its way to "0.25" reads as 0 and would be rewritten as "0",
    // leaving the next key to make 25 of it.
    for (auto& [Edit, Value, Shown] : {std::tuple{Edit1, Drive->WheelDiameter, &shownEdits_[0]},
                                       std::tuple{Edit2, Drive->WheelDistance, &shownEdits_[1]}}) {
        // The window's focus field, also while another window is active:
        // a look at the position window is no end of typing.
        if (focusWidget() == Edit)
            continue;
        if (!Shown->text || std::memcmp(&Shown->value, &Value, sizeof Value) != 0) {
            Shown->value = Value;
            Shown->text = QString::fromStdString(EditText(Value));
        }
        if (Edit->text() != *Shown->text)
            Edit->setText(*Shown->text);
    }
}

void TMainForm::TrackBar3Change(QObject*)
{
    Model.MoveSliderChanged(TrackBar3->value());
}

void TMainForm::TrackBar4Change(QObject*)
{
    Model.TurnSliderChanged(TrackBar4->value());
}

// A text that does not parse leaves the limit as it was; the speeds in
// force are not recomputed. A limit with which the sliders would ask a wheel
// for more than the wire carries is refused the same way, as the geometry
// fields refuse a wheel diameter or distance, with the bound in the field's
// tooltip.
void TMainForm::SpeedLimitChange(QLineEdit& Edit, double& Limit)
{
    const auto v = platform::ParseNumber(Edit.text().toStdString(), format_);
    // The value in force shown again: nothing new, and the tooltip keeps
    // saying why the last value typed was refused.
    if (!v || *v == Limit)
        return;
    if (Drive) {
        const double fastest = Drive->Motor1->FastestRevolutionsPerSecond();
        double highest = 0;
        if (!Model.SpeedLimitTaken(Limit, *v, Drive->WheelDiameter, Drive->WheelDistance, fastest, highest)) {
            RefuseGeometry(Edit, MainFormText(QT_TRANSLATE_NOOP("TMainForm", "Rychlost %1 nelze použít: při tomto průměru a vzdálenosti kol smí mít nejvýše velikost %2, jinak by kolo potřebovalo kratší periodu kroku, než jakou lze řadiči poslat (nejvýše %3 otáček/s)."))
                                     .arg(QString::fromStdString(EditText(*v)),
                                          QString::fromStdString(Readout(RoundedBound(highest, true))),
                                          QString::fromStdString(Readout(fastest)))
                                     .toStdString());
            return;
        }
    }
    RefuseGeometry(Edit, {});
    Limit = *v;
}

void TMainForm::Edit3Change(QObject*)
{
    SpeedLimitChange(*Edit3, Model.MoveSpeedMin);
}

void TMainForm::Edit4Change(QObject*)
{
    SpeedLimitChange(*Edit4, Model.MoveSpeedMax);
}

void TMainForm::Edit5Change(QObject*)
{
    SpeedLimitChange(*Edit5, Model.RotateSpeedMin);
}

void TMainForm::Edit6Change(QObject*)
{
    SpeedLimitChange(*Edit6, Model.RotateSpeedMax);
}

void TMainForm::RefuseGeometry(QLineEdit& Edit, const std::string& Why)
{
    // As a text that is no number: the value in force stays, and the field
    // shows it again once left. Why, in the field's tooltip and once on
    // standard error.
    Edit.setToolTip(QString::fromStdString(Why));
    if (!Why.empty())
        Notice(Why);
}

void TMainForm::Edit1Change(QObject*)
{
    if (!Drive)
        return;
    const auto v = platform::ParseNumber(Edit1->text().toStdString(), format_);
    // The value in force shown again once the field is left: the tooltip
    // keeps saying why the last value typed was refused.
    if (!v || *v == Drive->WheelDiameter)
        return;
    const double fastest = Drive->Motor1->FastestRevolutionsPerSecond();
    double lowest = 0;
    if (!Model.WheelDiameterTaken(*v, Drive->WheelDistance, fastest, lowest)) {
        RefuseGeometry(*Edit1, MainFormText(QT_TRANSLATE_NOOP("TMainForm", "Průměr kol %1 m nelze použít: při krajních rychlostech posuvníků musí být alespoň %2 m (nebo 0), jinak by kolo potřebovalo kratší periodu kroku, než jakou lze řadiči poslat (nejvýše %3 otáček/s)."))
                                   .arg(QString::fromStdString(EditText(*v)),
                                        QString::fromStdString(Readout(RoundedBound(lowest, false))),
                                        QString::fromStdString(Readout(fastest)))
                                   .toStdString());
        return;
    }
    RefuseGeometry(*Edit1, {});
    Drive->SetWheelDiameter(*v);
}

void TMainForm::Edit2Change(QObject*)
{
    if (!Drive)
        return;
    const auto v = platform::ParseNumber(Edit2->text().toStdString(), format_);
    if (!v || *v == Drive->WheelDistance)
        return;
    const double fastest = Drive->Motor1->FastestRevolutionsPerSecond();
    double highest = 0;
    if (!Model.WheelDistanceTaken(*v, Drive->WheelDiameter, fastest, highest)) {
        RefuseGeometry(*Edit2, MainFormText(QT_TRANSLATE_NOOP("TMainForm", "Vzdálenost kol %1 m nelze použít: při krajních rychlostech posuvníků smí být nejvýše %2 m, jinak by kolo potřebovalo kratší periodu kroku, než jakou lze řadiči poslat (nejvýše %3 otáček/s)."))
                                   .arg(QString::fromStdString(EditText(*v)),
                                        QString::fromStdString(Readout(RoundedBound(highest, true))),
                                        QString::fromStdString(Readout(fastest)))
                                   .toStdString());
        return;
    }
    RefuseGeometry(*Edit2, {});
    Drive->WheelDistance = *v;
}

void TMainForm::Button3Click(QObject*)
{
    Model.ToggleHold();
}

void TMainForm::ShowHeld(bool Held)
{
    Button3->setText(Held ? MainFormText(QT_TRANSLATE_NOOP("TMainForm", "Rozjet"))
                          : MainFormText(QT_TRANSLATE_NOOP("TMainForm", "Zastavit")));
}

void TMainForm::LetGoOfSliders()
{
    for (TTrackBar* bar : {TrackBar1, TrackBar2, TrackBar3, TrackBar4})
        bar->LetGo();
}

void TMainForm::Button4Click(QObject*)
{
    Drive->Reset();
    if (odometryLog_)
        odometryLog_->Reset();
}

// ---------------------------------------------------------------------------
// Joystick panel

void TMainForm::CheckBox7Click(QObject*)
{
    if (!CheckBox7->isChecked()) {
        // Switched off while it steers: no report will bring the robot
        // back to rest once the stick is let go.
        const bool steering = Model.StickSteers(CheckBox8->isChecked(), Joystickex1->StickPresent());
        Joystickex1->Deactivate();
        if (steering)
            Model.ReleaseChassisFromStick();
        return;
    }
    Model.AwaitStickAtRest();
    if (!Joystickex1->Activate()) {
        LetGoBeforeBox();
        boxes_.ShowMessage(MainFormSaid(QT_TRANSLATE_NOOP("TMainForm", "Joystick nenalezen!")));
    }
}

void TMainForm::CheckBox8Click(QObject*)
{
    Model.SteeringSwitched(CheckBox8->isChecked(), Joystickex1->StickPresent());
}

void TMainForm::ShowSlider(TSlider Slider, int Position)
{
    TTrackBar* const sliders[] = {TrackBar1, TrackBar2, TrackBar3, TrackBar4};
    sliders[static_cast<int>(Slider)]->setValue(Position);
}

void TMainForm::ToggleMotorMode(TMotorMode Mode)
{
    switch (Mode) {
    case TMotorMode::Freewheel:
        Toggle(*CheckBox1);
        Toggle(*CheckBox4);
        break;
    case TMotorMode::HalfStep:
        Toggle(*CheckBox2);
        Toggle(*CheckBox5);
        break;
    case TMotorMode::OutputLines:
        Toggle(*CheckBox3);
        Toggle(*CheckBox6);
        break;
    }
}

void TMainForm::Notice(const std::string& Text)
{
    std::fprintf(stderr, "kelmaris: %s\n", Text.c_str());
}

void TMainForm::LetGoBeforeBox()
{
    // A box blocks this window until it is answered: its sliders, "Zastavit"
    // and its close button, whose request the toolkit drops while a modal
    // box is open. Rather than let the robot drive on behind it at what the
    // sliders hold, the window ends the drive before the box opens; moving a
    // slider again afterwards is the operator's deliberate act.
    Model.AllToRest();
}

void TMainForm::KalibrovatClick(QObject*)
{
    const TConsoleModel::TCalibrationRun calibration(Model);
    // The sliders would otherwise hold the stick's last position, and the
    // robot drive on, for the whole dialogue.
    if (CheckBox8->isChecked())
        Model.ReleaseChassisFromStick();
    LetGoBeforeBox();
    // A quit signal closes the boxes: the dialogue is given up then, and
    // what it had collected is dropped.
    const joystick::TCalibration before = Joystickex1->Calibration();
    boxes_.ShowMessage(MainFormText(QT_TRANSLATE_NOOP("TMainForm", "Nechte joystick %1 v střední poloze! Pak stiskněte tlačítko Ok."))
                           .arg(static_cast<int>(Joystickex1->GamePort()) + 1)
                           .toStdString());
    if (platform::QuitSignals::Requested())
        return;
    Joystickex1->CalibrateCenter();
    if (Joystickex1->StartCalibrateRange()) {
        boxes_.ShowMessage(MainFormSaid(QT_TRANSLATE_NOOP("TMainForm", "Nyní pohněte joytickem do maxima v každém směru. Pak stiskněte Ok.")));
        Joystickex1->StopCalibrateRange();
        if (platform::QuitSignals::Requested()) {
            Joystickex1->RestoreCalibration(before);
        } else if (const joystick::TCalibration taken = Joystickex1->Calibration(); !joystick::UsableRange(taken)) {
            // Nothing swept, or one axis only: one device unit would be one
            // unit of the scale there, and a hair off the centre would
            // steer. The calibration in force stays, and the file keeps it.
            Joystickex1->RestoreCalibration(before);
            boxes_.ShowMessage(
                MainFormText(QT_TRANSLATE_NOOP("TMainForm", "Joystickem nebylo pohnuto do maxima v obou osách, proto zůstává předchozí kalibrace. Zachycený rozsah: X od %1 do %2, Y od %3 do %4."))
                    .arg(taken.MaxLeftUPX)
                    .arg(taken.MaxrightDownx)
                    .arg(taken.MaxLeftUPy)
                    .arg(taken.MaxrightDowny)
                    .toStdString());
        } else if (!TConsoleModel::RestsInDeadZone(taken)) {
            // The stick was held out as its centre was taken: at rest it
            // would drive the robot. The calibration in force stays, and the
            // file keeps it.
            Joystickex1->RestoreCalibration(before);
            // The bounds rounded inwards to the digits shown, and a share
            // inside them shown inside them: a refused share never reads as
            // one the bounds allow, nor an accepted one as refused.
            const double lowest = RoundedBound(100 * TConsoleModel::CentreLowestShare, false);
            const double highest = RoundedBound(100 * TConsoleModel::CentreHighestShare, true);
            const auto share = [&](std::int32_t Low, std::int32_t Centre, std::int32_t High) {
                const double percent = 100 * TConsoleModel::CentreShare(Low, Centre, High);
                const bool inside = std::abs(TConsoleModel::RestDeflection(Low, Centre, High)) <=
                                    TConsoleModel::StickDeadZone;
                return QString::fromStdString(Readout(inside ? std::clamp(percent, lowest, highest) : percent));
            };
            boxes_.ShowMessage(
                MainFormText(QT_TRANSLATE_NOOP("TMainForm", "Joystick nebyl v klidu ve střední poloze, proto zůstává předchozí kalibrace. Aby joystick v klidu nic neřídil (mrtvá zóna ±%1 %), musí střed ležet mezi %2 % a %3 % rozsahu v každé ose; zachycen byl na %4 % (X) a %5 % (Y)."))
                    .arg(QString::fromStdString(Readout(100 * TConsoleModel::StickDeadZone)),
                         QString::fromStdString(Readout(lowest)), QString::fromStdString(Readout(highest)),
                         share(taken.MaxLeftUPX, taken.CenterX, taken.MaxrightDownx),
                         share(taken.MaxLeftUPy, taken.CenterY, taken.MaxrightDowny))
                    .toStdString());
        } else {
            Joystickex1->AcceptCalibration();
        }
    } else {
        boxes_.ShowMessage(MainFormSaid(QT_TRANSLATE_NOOP("TMainForm", "Joystick nelze kalibrovat, protože není aktivní.")));
    }
}

void TMainForm::Joystickex1JoyMove(platform::TObject*, std::int32_t XPos, std::int32_t YPos,
                                   std::uint16_t ButtonStatus, bool)
{
    SetText(*Label36, "X : " + std::to_string(XPos) + "/ Y : " + std::to_string(YPos) +
                          " Buttons : " + std::to_string(ButtonStatus));
    Model.StickMoved(XPos, YPos, ButtonStatus, Joystickex1->XScaledBy(), Joystickex1->YScaledBy(),
                     CheckBox8->isChecked());
}

void TMainForm::Joystickex1JoystickFound(platform::TObject*)
{
    Model.AwaitStickAtRest();
}

void TMainForm::StopKeyPressed(QObject*)
{
    Model.StopKey();
}

void TMainForm::Joystickex1JoystickLost(platform::TObject*)
{
    Model.StickLost(CheckBox8->isChecked());
}

} // namespace console
