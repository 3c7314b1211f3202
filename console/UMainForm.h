#pragma once

#include "console/ConsoleModel.h"
#include "console/ConsoleServices.h"
#include "console/OdometryLog.h"
#include "console/PortKeeper.h"
#include "joystick/Joystickex.h"
#include "motor/DifferentialDrive.h"
#include "platform/Object.h"
#include "platform/settings/Registry.h"
#include "platform/ui/Timer.h"

#include <QString>
#include <QWidget>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <tuple>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace console {

class TTrackBar;

// The console's main window: the two motor panels, the serial panel, the
// chassis and the joystick panels. It owns the chassis (with its motors and
// its serial port) and the joystick component, and holds the console's
// settings key open from its creation to its destruction. Its rules are its
// model's: the window shows what the model decides.
class TMainForm : public QWidget, public platform::TObject, private TConsoleView {
public:
    // Builds the controls and the components, then runs FormCreate.
    explicit TMainForm(const TConsoleServices& Services);
    // Runs FormDestroy, then frees the components.
    ~TMainForm() override;

    static constexpr int DesignLeft = 356;
    static constexpr int DesignTop = 169;
    static constexpr int DesignWidth = 642;
    static constexpr int DesignHeight = 529;

    // The settings key, under the current user.
    static constexpr const char* SettingsKey = "\\Software\\Vandermolt\\Kelmaris";

    // Controls, named as in the design.
    QGroupBox* GroupBox2;
    QCheckBox* CheckBox1;
    QCheckBox* CheckBox2;
    QCheckBox* CheckBox3;
    QLabel* Label7;
    QLabel* Label14;
    QLabel* Label15;
    QLabel* Label11;
    QLabel* Label23;
    QLabel* Label24;
    QLabel* Label12;
    QPushButton* Button2;
    QLabel* Label9;
    QLabel* Label8;
    TTrackBar* TrackBar1;

    QGroupBox* GroupBox3;
    QCheckBox* CheckBox4;
    QCheckBox* CheckBox5;
    QCheckBox* CheckBox6;
    QLabel* Label4;
    QLabel* Label17;
    QLabel* Label18;
    QLabel* Label16;
    QLabel* Label22;
    QLabel* Label2;
    QLabel* Label21;
    QPushButton* Button1;
    QLabel* Label20;
    QLabel* Label19;
    TTrackBar* TrackBar2;

    QGroupBox* GroupBox4;
    QLabel* Label25;
    QLabel* Label26;
    TTrackBar* TrackBar3;
    QLabel* Label37;
    QLineEdit* Edit3;
    QLabel* Label42;
    QLineEdit* Edit4;
    QLabel* Label38;
    QLabel* Label39;
    TTrackBar* TrackBar4;
    QLabel* Label40;
    QLineEdit* Edit5;
    QLabel* Label41;
    QLineEdit* Edit6;
    QLabel* Label27;
    QLabel* Label28;
    QPushButton* Button4;
    QLabel* Label29;
    QLabel* Label30;
    QPushButton* Button3;
    QLabel* Label31;
    QLineEdit* Edit1;
    QLabel* Label32;
    QLabel* Label33;
    QLineEdit* Edit2;
    QLabel* Label34;

    QGroupBox* GroupBox1;
    QLabel* Label5;
    QComboBox* ComboBox1;
    QLabel* Label6;
    QComboBox* ComboBox2;
    QLabel* Label10;
    QLabel* Label1;
    QLabel* Label3;

    QLabel* Label13;

    QGroupBox* GroupBox5;
    QCheckBox* CheckBox7;
    QPushButton* Kalibrovat;
    QLabel* Label35;
    QLabel* Label36;
    QCheckBox* CheckBox8;
    QLabel* Label43;

    // Components.
    std::unique_ptr<platform::TTimer> Timer1;
    std::unique_ptr<joystick::TJoystickex> Joystickex1;

    // Fields.
    std::unique_ptr<platform::TRegistry> Registry;
    std::unique_ptr<motor::TDifferentialDrive> Drive;
    // The window's rules, the chassis sliders' limits among them.
    TConsoleModel Model;

    // The window's own life.
    void FormCreate(platform::TObject* Sender);
    void FormShow(platform::TObject* Sender);
    void FormDestroy(platform::TObject* Sender);
    // The program is about to be stopped (Ctrl+Z): the robot stands, and
    // once the program goes on it stays held, as Esc holds it, until the
    // operator releases it.
    void Suspending();

    // Motor and serial panels.
    void CheckBox1Click(QObject* Sender);
    void CheckBox2Click(QObject* Sender);
    void CheckBox3Click(QObject* Sender);
    void CheckBox4Click(QObject* Sender);
    void CheckBox5Click(QObject* Sender);
    void CheckBox6Click(QObject* Sender);
    void TrackBar1Change(QObject* Sender);
    void TrackBar2Change(QObject* Sender);
    void Button2Click(QObject* Sender);
    void Button1Click(QObject* Sender);
    void ComboBox1Change(QObject* Sender);
    void ComboBox2Change(QObject* Sender);
    void Timer1Timer(platform::TObject* Sender);
    void ShowMotorReadouts(const motor::TStepperMotor& Motor, QLabel& Period, QLabel& RevolutionsPerSecond,
                           QLabel& StepsPerSecond, QLabel& RevolutionsPerMinute);

    // Chassis and joystick panels.
    void DriveChanged(platform::TObject* Sender);
    void TrackBar3Change(QObject* Sender);
    void TrackBar4Change(QObject* Sender);
    void Edit3Change(QObject* Sender);
    void Edit4Change(QObject* Sender);
    void Edit5Change(QObject* Sender);
    void Edit6Change(QObject* Sender);
    void Edit1Change(QObject* Sender);
    void Edit2Change(QObject* Sender);
    void Button3Click(QObject* Sender);
    void Button4Click(QObject* Sender);
    void CheckBox7Click(QObject* Sender);
    void CheckBox8Click(QObject* Sender);
    void KalibrovatClick(QObject* Sender);
    void Joystickex1JoyMove(platform::TObject* Sender, std::int32_t XPos, std::int32_t YPos,
                            std::uint16_t ButtonStatus, bool IsCalibrating);
    void Joystickex1JoystickLost(platform::TObject* Sender);
    void Joystickex1JoystickFound(platform::TObject* Sender);

    // Esc, anywhere in the program: holds the board as "Zastavit" does
    // (never releases it) and returns the four sliders and both wheels to
    // rest.
    void StopKeyPressed(QObject* Sender);

protected:
    void showEvent(QShowEvent* Event) override;
    void closeEvent(QCloseEvent* Event) override;

private:
    void BindHandlers();
    // Where a setting read goes, and where the value written comes from.
    void ApplySetting(TConsoleModel::TSettingId Id, double Value);
    double CurrentSetting(TConsoleModel::TSettingId Id) const;
    void ShowSpeedLimit(QLineEdit& Edit, double Value);
    void SpeedLimitChange(QLineEdit& Edit, double& Limit);
    // The geometry and the slider limits read at the start, held to the
    // bound on the wheel speeds the sliders can command.
    void BoundStoredChassis();
    // A wheel geometry value or slider limit refused for Why; empty Why: a
    // value taken.
    void RefuseGeometry(QLineEdit& Edit, const std::string& Why);
    std::string Readout(double Value) const;
    std::string EditText(double Value) const;
    void SetText(QLabel& Label, const std::string& Text);
    // What the model decides, shown.
    void ShowSlider(TSlider Slider, int Position) override;
    void ToggleMotorMode(TMotorMode Mode) override;
    void ShowHeld(bool Held) override;
    void LetGoOfSliders() override;
    void Notice(const std::string& Text) override;
    // Before a box of its own opens while the robot may drive.
    void LetGoBeforeBox();
    platform::UiLoop& loop_;
    platform::MessageBoxes& boxes_;
    const platform::TFormatSettings format_;
    const std::string registryFileName_;
    const platform::SerialDeviceFactory makeSerialDevice_;
    bool shown_ = false;
    // The chassis as the model commands it, while there is one.
    std::unique_ptr<TChassisCommands> chassis_;
    // The port under the chassis, while there is one.
    std::unique_ptr<TPortKeeper> portKeeper_;
    // The odometry published, when the program was asked to.
    const std::shared_ptr<platform::LineSink> odometrySink_;
    std::unique_ptr<TOdometryLog> odometryLog_;
    std::string shownStatusTip_;
    // What the chassis readouts and the wheel edits were last formatted
    // from, and the edits' texts.
    using TReadoutSources = std::array<double, 11>;
    std::optional<TReadoutSources> shownReadouts_;
    // Whether the status label says "open"; nothing until it was first set.
    enum class TPortState { Closed, Open, Stalled };
    std::optional<TPortState> shownPortState_;
    struct TShownEdit {
        double value = 0;
        std::optional<QString> text;
    };
    std::array<TShownEdit, 2> shownEdits_;
};

} // namespace console

// The main window, from its creation to its destruction.
extern console::TMainForm* MainForm;
