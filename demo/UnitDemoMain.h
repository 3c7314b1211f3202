#pragma once

#include "joystick/Joystickex.h"
#include "platform/NumberFormat.h"

#include <QColor>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QButtonGroup;
class QGroupBox;
class QLabel;
class QPushButton;
class QScrollBar;

namespace platform {
class JoystickService;
class MessageBoxes;
class UiLoop;
} // namespace platform

namespace demo {

// What the demo window takes from its surroundings: the program entry passes
// the real ones, tests their stand-ins.
struct TForm1Services {
    platform::UiLoop& Loop;
    platform::MessageBoxes& Boxes;
    platform::TFormatSettings FormatSettings;
    // The joystick service; none means SDL on Loop.
    std::shared_ptr<platform::JoystickService> JoystickService;
    // The path the calibration file is named after; empty means the running
    // program's own.
    std::string ExecutablePath;
    // Moves the mouse pointer to a point of the screen; unassigned, the
    // pointer stays where it is.
    std::function<void(int X, int Y)> MovePointer;
};

// The joystick demo's one window: switches the joystick on and off,
// calibrates it, changes its scaling, trigger, threshold and port, opens the
// desktop's joystick tester, shows the reported positions and buttons and
// moves the mouse pointer with the stick.
class TForm1 : public QWidget {
public:
    explicit TForm1(TForm1Services Services);
    ~TForm1() override;

    // The window's background: the button-face colour, or a joystick
    // button's colour while that button is held.
    QColor Color() const;

    // The parts of the window, named as their object names.
    QLabel* Label1;
    QLabel* Label2;
    QLabel* LabelCal;
    QScrollBar* ScrollBar1;
    QLabel* Panel1;
    QPushButton* Button1;
    QPushButton* Button2;
    QPushButton* Button3;
    QPushButton* Button4;
    QPushButton* Button5;
    QPushButton* Button6;
    QPushButton* Button7;
    QPushButton* Button8;
    QGroupBox* RGPort;
    std::unique_ptr<joystick::TJoystickex> Joystickex1;

    // The selected item of RGPort (0 or 1).
    int RGPortItemIndex() const;

    void Button1Click(QObject* Sender);
    void Button2Click(QObject* Sender);
    void Button3Click(QObject* Sender);
    void Button4Click(QObject* Sender);
    void Button5Click(QObject* Sender);
    void Button6Click(QObject* Sender);
    void Button7Click(QObject* Sender);
    void Button8Click(QObject* Sender);
    void RGPortClick(QObject* Sender);
    void ScrollBar1Change(QObject* Sender);
    void Joystickex1Button1_Change(platform::TObject* Sender, bool pressed, std::int32_t Xpos, std::int32_t YPos);
    void Joystickex1Button2_Change(platform::TObject* Sender, bool pressed, std::int32_t Xpos, std::int32_t YPos);
    void Joystickex1Button3_Change(platform::TObject* Sender, bool pressed, std::int32_t Xpos, std::int32_t YPos);
    void Joystickex1Button4_Change(platform::TObject* Sender, bool pressed, std::int32_t Xpos, std::int32_t YPos);
    void Joystickex1JoyZMove(platform::TObject* Sender, std::int32_t ZPos, std::uint16_t ButtonStatus,
                             bool IsCalibrating);
    void Joystickex1JoyMove(platform::TObject* Sender, std::int32_t XPos, std::int32_t YPos,
                            std::uint16_t ButtonStatus, bool IsCalibrating);

private:
    void SetColor(const QColor& Value);
    void ButtonColour(bool pressed, const QColor& Held);
    void SetLabelCaption(QLabel& Label, const QString& Caption);

    platform::UiLoop& loop_;
    platform::MessageBoxes& boxes_;
    platform::TFormatSettings formats_;
    std::function<void(int X, int Y)> movePointer_;
    QButtonGroup* rgPortItems_;
    QColor buttonFace_;
};

// The program's one demo window, set by the program entry for the run.
extern TForm1* Form1;

} // namespace demo
