#include "demo/UnitDemoMain.h"

#include "joystick/JoystickexSettings.h"
#include "platform/dialogs/MessageBoxes.h"
#include "platform/forms/Controls.h"
#include "platform/forms/DesignWindow.h"
#include "platform/forms/GuardedHandler.h"
#include "platform/forms/QuitSignals.h"
#include "platform/forms/WheelFocus.h"
#include "platform/ui/UiLoop.h"

#include <QApplication>
#include <QButtonGroup>
#include <QFont>
#include <QGroupBox>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>

#include <algorithm>
#include <functional>
#include <limits>

namespace demo {

TForm1* Form1 = nullptr;

namespace {

constexpr int FormWidth = 420;
constexpr int FormHeight = 162;

using platform::Place;

// An ampersand in a caption marks the accelerator, as in the design.
QPushButton* PlaceButton(QWidget* Parent, const char* Name, int Left, int Top, int Width, int Height,
                         const char* Caption)
{
    return platform::MakeButton(Parent, Name, Left, Top, Width, Height, QString::fromUtf8(Caption));
}

// Labels size themselves to their caption, as the design's labels do; the
// designed size is the least they take.
QLabel* PlaceLabel(QWidget* Parent, const char* Name, int Left, int Top, int Width, int Height)
{
    auto* l = Place<QLabel>(Parent, Name, Left, Top, Width, Height);
    l->setMinimumSize(Width, Height);
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return l;
}

// A position plus its scale value as a screen coordinate. A hand-edited
// centre far off the stick's range gives positions near the integer limits;
// those stay at the limit instead of overflowing.
int ScreenCoordinate(std::int32_t Position, int ScaledBy)
{
    const std::int64_t sum = std::int64_t{Position} + ScaledBy;
    return static_cast<int>(std::clamp<std::int64_t>(sum, std::numeric_limits<int>::min(),
                                                      std::numeric_limits<int>::max()));
}

} // namespace

TForm1::TForm1(TForm1Services Services)
    : loop_(Services.Loop),
      boxes_(Services.Boxes),
      formats_(Services.FormatSettings),
      movePointer_(std::move(Services.MovePointer))
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Form1"));
    setFont(platform::DesignFont());
    buttonFace_ = QApplication::palette().color(QPalette::Button);
    SetColor(buttonFace_);

    Label1 = PlaceLabel(this, "Label1", 212, 92, 47, 13);
    SetLabelCaption(*Label1, QStringLiteral("Threshold"));
    Label2 = PlaceLabel(this, "Label2", 196, 32, 8, 13);
    SetLabelCaption(*Label2, QStringLiteral("%"));
    LabelCal = PlaceLabel(this, "LabelCal", 220, 60, 3, 14);
    QFont calFont(QStringLiteral("Arial"));
    calFont.setStyleHint(QFont::SansSerif);
    calFont.setPixelSize(11);
    calFont.setBold(true);
    LabelCal->setFont(calFont);
    QPalette calPalette = LabelCal->palette();
    calPalette.setColor(QPalette::WindowText, QColor(255, 0, 0));
    LabelCal->setPalette(calPalette);

    ScrollBar1 = Place<QScrollBar>(this, "ScrollBar1", 212, 108, 121, 16);
    ScrollBar1->setOrientation(Qt::Horizontal);
    ScrollBar1->setRange(0, 1000);
    ScrollBar1->setSingleStep(1);
    // A page size of 0 with the design's large change of 1: the smallest
    // thumb, and a click beside it moves one step (Qt's page step is both).
    ScrollBar1->setPageStep(1);
    ScrollBar1->setValue(100);
    // A stop of the tab order: the arrow keys move it.
    ScrollBar1->setFocusPolicy(Qt::StrongFocus);

    Panel1 = Place<QLabel>(this, "Panel1", 336, 108, 41, 17);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel1->setAlignment(Qt::AlignCenter);
    Panel1->setText(QStringLiteral("1"));

    Button1 = PlaceButton(this, "Button1", 0, 8, 97, 25, "&Enable Joystick");
    Button2 = PlaceButton(this, "Button2", 104, 8, 97, 25, "&Disable Joystick");
    Button3 = PlaceButton(this, "Button3", 308, 12, 89, 25, "Calibrate Center");
    Button4 = PlaceButton(this, "Button4", 308, 40, 89, 25, "Calibrate Range");
    Button5 = PlaceButton(this, "Button5", 308, 72, 89, 25, "&Stop Cal. Range");
    Button5->setEnabled(false);
    Button6 = PlaceButton(this, "Button6", 4, 40, 197, 25, "Scaled := not Scaled");
    Button7 = PlaceButton(this, "Button7", 4, 72, 197, 25, "Constant Eventtrigger");
    Button8 = PlaceButton(this, "Button8", 4, 100, 197, 25, "Sys dialog");

    RGPort = Place<QGroupBox>(this, "RGPort", 216, 16, 73, 65);
    RGPort->setTitle(QStringLiteral("Port"));
    rgPortItems_ = new QButtonGroup(RGPort);
    const char* const items[] = {"1", "2"};
    for (int i = 0; i < 2; ++i) {
        // The items share the space below the caption, as the design's
        // radio group lays them out.
        auto* item = new QRadioButton(QString::fromLatin1(items[i]), RGPort);
        item->setObjectName(QStringLiteral("RGPort%1").arg(i));
        item->setGeometry(8, 15 + i * 23, 57, 21);
        rgPortItems_->addButton(item, i);
    }
    rgPortItems_->button(0)->setChecked(true);

    // The design's tab order; the panel takes no focus.
    QWidget* const tabOrder[] = {Button1,
                                 Button2,
                                 Button6,
                                 Button7,
                                 Button8,
                                 rgPortItems_->button(0),
                                 rgPortItems_->button(1),
                                 ScrollBar1,
                                 Button3,
                                 Button4,
                                 Button5};
    for (std::size_t i = 1; i < std::size(tabOrder); ++i)
        QWidget::setTabOrder(tabOrder[i - 1], tabOrder[i]);

    platform::WheelOnlyWithFocus(*this);
    platform::CentreDesignWindow(*this, FormWidth, FormHeight);

    Joystickex1 = std::make_unique<joystick::TJoystickex>(nullptr, loop_, std::move(Services.JoystickService),
                                                          std::move(Services.ExecutablePath));
    // The component's defaults but these: polled every 100 ms, a threshold
    // of 1 %, and positions from -500 to 500 on both axes.
    joystick::TJoystickexSettings settings;
    settings.Polling = true;
    settings.Interval = 100;
    settings.EventThreshold = 1;
    settings.XScaledBy = 500;
    settings.YScaledBy = 500;
    const auto handler = [this](auto Handler) { return platform::Guarded(boxes_, std::bind_front(Handler, this)); };
    settings.OnButton1_Change = handler(&TForm1::Joystickex1Button1_Change);
    settings.OnButton2_Change = handler(&TForm1::Joystickex1Button2_Change);
    settings.OnButton3_Change = handler(&TForm1::Joystickex1Button3_Change);
    settings.OnButton4_Change = handler(&TForm1::Joystickex1Button4_Change);
    settings.JoyZMove = handler(&TForm1::Joystickex1JoyZMove);
    settings.JoyMove = handler(&TForm1::Joystickex1JoyMove);
    joystick::ApplyStoredSettings(*Joystickex1, settings);
    // A calibration file that cannot be written at the end is the
    // application's error, as any error escaping the window's destruction.
    Joystickex1->OnAutoSaveError = [this](platform::TObject*, const std::string& Message) {
        boxes_.ShowError(Message);
    };

    // Bound last: building the window above runs no handler.
    const auto bind = [this](auto* Sender, auto OnEvent, void (TForm1::*Handler)(QObject*)) {
        platform::Bind(boxes_, this, Sender, OnEvent, Handler);
    };
    bind(Button1, &QPushButton::clicked, &TForm1::Button1Click);
    bind(Button2, &QPushButton::clicked, &TForm1::Button2Click);
    bind(Button3, &QPushButton::clicked, &TForm1::Button3Click);
    bind(Button4, &QPushButton::clicked, &TForm1::Button4Click);
    bind(Button5, &QPushButton::clicked, &TForm1::Button5Click);
    bind(Button6, &QPushButton::clicked, &TForm1::Button6Click);
    bind(Button7, &QPushButton::clicked, &TForm1::Button7Click);
    bind(Button8, &QPushButton::clicked, &TForm1::Button8Click);
    // A new selection, by the operator or by the program; choosing the item
    // already selected changes nothing and runs nothing.
    connect(rgPortItems_, &QButtonGroup::idToggled, this, platform::Guarded(boxes_, [this](int, bool checked) {
                if (checked)
                    RGPortClick(RGPort);
            }));
    // Every change of the position, by the operator or by the program.
    bind(ScrollBar1, &QScrollBar::valueChanged, &TForm1::ScrollBar1Change);
}

TForm1::~TForm1()
{
    // The component saves its calibration as it is destroyed; should that
    // fail, the error box lets the loop run, and no report may reach this
    // half-destroyed window then.
    Joystickex1->Deactivate();
    Joystickex1->OnButton1_Change = nullptr;
    Joystickex1->OnButton2_Change = nullptr;
    Joystickex1->OnButton3_Change = nullptr;
    Joystickex1->OnButton4_Change = nullptr;
    Joystickex1->JoyZMove = nullptr;
    Joystickex1->JoyMove = nullptr;
    Joystickex1.reset();
}

QColor TForm1::Color() const
{
    return palette().color(QPalette::Window);
}

void TForm1::SetColor(const QColor& Value)
{
    QPalette p = palette();
    p.setColor(QPalette::Window, Value);
    setPalette(p);
    setAutoFillBackground(true);
}

int TForm1::RGPortItemIndex() const
{
    return rgPortItems_->checkedId();
}

void TForm1::SetLabelCaption(QLabel& Label, const QString& Caption)
{
    Label.setText(Caption);
    Label.resize(Label.sizeHint());
}

void TForm1::Button1Click(QObject*)
{
    if (!Joystickex1->Activate())
        boxes_.ShowMessage("Could not find a joystick");
}

void TForm1::Button2Click(QObject*)
{
    Joystickex1->Deactivate();
}

void TForm1::Button3Click(QObject*)
{
    if (!Joystickex1->CalibrateCenter())
        boxes_.ShowMessage("Could not calibrate center");
    else
        Joystickex1->AcceptCalibration();
}

void TForm1::Button4Click(QObject*)
{
    // A quit signal closes the boxes: the dialogue is given up then, and
    // what it had collected is dropped.
    const joystick::TCalibration before = Joystickex1->Calibration();
    boxes_.ShowMessage("Leave joystick " + std::to_string(static_cast<int>(Joystickex1->GamePort()) + 1) +
                       " in the centerposition! Then press the OK- button...");
    if (platform::QuitSignals::Requested())
        return;
    Joystickex1->CalibrateCenter();
    if (!Joystickex1->StartCalibrateRange()) {
        boxes_.ShowMessage("Could not calibrate range");
        return;
    }
    // While the box is open its loop delivers the stick's reports: the
    // component widens the limits and the move handler shows them.
    boxes_.ShowMessage("Now move this joystick in each direction to it`s extreams. Then press OK!");
    Joystickex1->StopCalibrateRange();
    if (platform::QuitSignals::Requested())
        Joystickex1->RestoreCalibration(before);
    else
        Joystickex1->AcceptCalibration();
}

void TForm1::Button5Click(QObject*)
{
    if (Joystickex1->Calibrating())
        Joystickex1->AcceptCalibration();
    Joystickex1->StopCalibrateRange();
    Button5->setEnabled(false);
    Button4->setEnabled(true);
}

void TForm1::Button6Click(QObject*)
{
    Joystickex1->SetScaled(!Joystickex1->Scaled());
}

void TForm1::Button7Click(QObject*)
{
    Joystickex1->SetPolling(!Joystickex1->Polling());
}

void TForm1::Button8Click(QObject*)
{
    Joystickex1->ShowSystemDialog();
}

void TForm1::RGPortClick(QObject*)
{
    Joystickex1->Deactivate();
    Joystickex1->SetGamePort(RGPortItemIndex() == 1 ? joystick::Gameport2 : joystick::Gameport1);
    if (!Joystickex1->Activate())
        boxes_.ShowMessage("Could not find a joystick");
}

void TForm1::ScrollBar1Change(QObject*)
{
    const double t = ScrollBar1->value() / 100.0;
    Panel1->setText(QString::fromStdString(platform::FormatEdit(t, formats_)));
    Joystickex1->SetEventThreshold(t);
}

void TForm1::ButtonColour(bool pressed, const QColor& Held)
{
    SetColor(pressed ? Held : buttonFace_);
}

void TForm1::Joystickex1Button1_Change(platform::TObject*, bool pressed, std::int32_t, std::int32_t)
{
    ButtonColour(pressed, QColor(255, 0, 0));
}

void TForm1::Joystickex1Button2_Change(platform::TObject*, bool pressed, std::int32_t, std::int32_t)
{
    // Green of the standard sixteen colours: half intensity.
    ButtonColour(pressed, QColor(0, 128, 0));
}

void TForm1::Joystickex1Button3_Change(platform::TObject*, bool pressed, std::int32_t, std::int32_t)
{
    ButtonColour(pressed, QColor(0, 0, 255));
}

void TForm1::Joystickex1Button4_Change(platform::TObject*, bool pressed, std::int32_t, std::int32_t)
{
    ButtonColour(pressed, QColor(255, 255, 0));
}

void TForm1::Joystickex1JoyZMove(platform::TObject*, std::int32_t, std::uint16_t, bool)
{
}

void TForm1::Joystickex1JoyMove(platform::TObject*, std::int32_t XPos, std::int32_t YPos, std::uint16_t ButtonStatus,
                                bool IsCalibrating)
{
    setWindowTitle(QString::fromStdString("X : " + std::to_string(XPos) + "/ Y : " + std::to_string(YPos) +
                                          " Buttons : " + std::to_string(ButtonStatus)));
    // Repaints, and lets the reports waiting meanwhile run now, nested here.
    loop_.ProcessMessages();
    SetLabelCaption(*LabelCal, IsCalibrating ? QStringLiteral("Calibrating") : QString());
    if (movePointer_)
        movePointer_(ScreenCoordinate(XPos, Joystickex1->XScaledBy()),
                     ScreenCoordinate(YPos, Joystickex1->YScaledBy()));
}

} // namespace demo
