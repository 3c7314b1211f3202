#include "console/UMainForm.h"

#include "console/Anchoring.h"
#include "console/TrackBar.h"
#include "console/UPositionDisplayForm.h"
#include "joystick/JoystickexSettings.h"
#include "platform/Rounding.h"
#include "platform/forms/DesignWindow.h"
#include "platform/serial/PortProblem.h"
#include "platform/forms/QuitSignals.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QShowEvent>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <iostream>
#include <utility>
#include <vector>

console::TMainForm* MainForm = nullptr;

namespace console {

namespace {

// A caption or message as designed, through the console's catalogue: the
// source text itself unless another language is loaded.
QString Text(const char* Utf8)
{
    return QCoreApplication::translate("TMainForm", Utf8);
}

std::string Said(const char* Utf8)
{
    return Text(Utf8).toStdString();
}

template <typename Control>
Control* Named(Control* Widget, const char* Name)
{
    Widget->setObjectName(QString::fromLatin1(Name));
    return Widget;
}

// A label sizes itself to its text, as the design's labels do.
QLabel* MakeLabel(QWidget* Parent, const char* Name, int Left, int Top, const char* Caption)
{
    auto* label = Named(new QLabel(Text(Caption), Parent), Name);
    label->adjustSize();
    label->move(Left, Top);
    return label;
}

QGroupBox* MakeGroupBox(QWidget* Parent, const char* Name, int Left, int Top, int Width, int Height,
                        const char* Caption)
{
    auto* box = Named(new QGroupBox(Text(Caption), Parent), Name);
    box->setGeometry(Left, Top, Width, Height);
    return box;
}

// Width 0: as wide as the caption needs.
QCheckBox* MakeCheckBox(QWidget* Parent, const char* Name, int Left, int Top, int Width, int Height,
                        const char* Caption)
{
    auto* box = Named(new QCheckBox(Text(Caption), Parent), Name);
    box->setGeometry(Left, Top, Width > 0 ? Width : box->sizeHint().width(), Height);
    return box;
}

QPushButton* MakeButton(QWidget* Parent, const char* Name, int Left, int Top, int Width, int Height,
                        const char* Caption)
{
    auto* button = Named(new QPushButton(Text(Caption), Parent), Name);
    button->setGeometry(Left, Top, Width, Height);
    button->setAutoDefault(false);
    return button;
}

QLineEdit* MakeEdit(QWidget* Parent, const char* Name, int Left, int Top, int Width, int Height,
                    const char* Content)
{
    auto* edit = Named(new QLineEdit(Text(Content), Parent), Name);
    edit->setGeometry(Left, Top, Width, Height);
    return edit;
}

// A drop-down list that takes no typing: only its items can be chosen.
QComboBox* MakeList(QWidget* Parent, const char* Name, int Left, int Top, int Width, int Height,
                    const QStringList& Items, int Selected)
{
    auto* list = Named(new QComboBox(Parent), Name);
    list->setEditable(false);
    list->addItems(Items);
    list->setCurrentIndex(Selected);
    list->setGeometry(Left, Top, Width, Height);
    return list;
}

TTrackBar* MakeTrackBar(QWidget* Parent, const char* Name, int Left, int Top, int Width, int Height, int Min,
                        int Max, int TickEvery)
{
    auto* bar = Named(new TTrackBar(Parent), Name);
    bar->setRange(Min, Max);
    bar->setValue(0);
    bar->setTickPosition(QSlider::TicksBelow);
    bar->setTickInterval(TickEvery);
    bar->setGeometry(Left, Top, Width, Height);
    TAnchoring::Anchor(*bar, akLeft | akTop | akRight);
    return bar;
}

void Toggle(QCheckBox& Box)
{
    Box.setChecked(!Box.isChecked());
}

// A chassis slider's position for a stick deflection d (full deflection 1):
// nothing within the dead zone of ±0.1, then linear up to 100 at full
// deflection, limited to the slider's range.
int StickPosition(double Deflection)
{
    if (!(Deflection > 0.1 || Deflection < -0.1))
        return 0;
    const double sign = Deflection < 0 ? -1.0 : 1.0;
    const double p = platform::RoundHalfToEven((Deflection - sign * 0.1) / 0.9 * 100);
    return static_cast<int>(std::clamp(p, -100.0, 100.0));
}

double Sign(double Value)
{
    return Value < 0 ? -1.0 : (Value > 0 ? 1.0 : 0.0);
}

} // namespace

TMainForm::TMainForm(const TConsoleServices& Services)
    : loop_(Services.Loop),
      boxes_(Services.Boxes),
      format_(Services.FormatSettings),
      registryFileName_(Services.RegistryFileName),
      makeSerialDevice_(Services.MakeSerialDevice)
{
    MainForm = this;
    setWindowTitle(QStringLiteral("Kelmaris"));
    platform::PlaceDesignWindow(*this, DesignLeft, DesignTop, DesignWidth, DesignHeight);
    BuildControls();
    FitFont();

    Timer1 = std::make_unique<platform::TTimer>(loop_, 100, [this](platform::TObject* Sender) {
        Guarded([&] { Timer1Timer(Sender); });
    });
    Timer1->SetEnabled(true);

    Joystickex1 = std::make_unique<joystick::TJoystickex>(nullptr, loop_, Services.Joysticks, Services.ExecutablePath);
    joystick::TJoystickexSettings settings;
    settings.GamePort = joystick::Gameport1;
    settings.Polling = true;
    settings.Interval = 50;
    settings.EventThreshold = 0.1;
    settings.Scaled = true;
    settings.XScaledBy = 400;
    settings.YScaledBy = 300;
    settings.ZScaledBy = 100;
    settings.CalAutoSave = true;
    settings.CalAutoLoad = true;
    settings.JoyMove = [this](platform::TObject* Sender, std::int32_t X, std::int32_t Y, std::uint16_t Buttons,
                              bool Calibrating) {
        Guarded([&] { Joystickex1JoyMove(Sender, X, Y, Buttons, Calibrating); });
    };
    settings.OnJoystickLost = [this](platform::TObject* Sender) {
        Guarded([&] { Joystickex1JoystickLost(Sender); });
    };
    settings.OnJoystickFound = [this](platform::TObject* Sender) {
        Guarded([&] { Joystickex1JoystickFound(Sender); });
    };
    joystick::ApplyStoredSettings(*Joystickex1, settings);

    Guarded([this] { FormCreate(this); });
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

void TMainForm::BuildControls()
{
    // Motor panels: the same controls for each motor.
    struct MotorPanelNames {
        const char *Group, *GroupCaption, *Freewheel, *HalfStep, *OutputLines, *Caption, *Steps, *Revolutions,
            *PerMinute, *PeriodCaption, *PeriodCaptionText, *Period, *PeriodUnit, *Stop, *LeftEnd, *RightEnd,
            *Slider;
        int Left;
    };
    struct MotorPanel {
        QGroupBox* Group;
        QCheckBox *Freewheel, *HalfStep, *OutputLines;
        QLabel *Caption, *Steps, *Revolutions, *PerMinute, *PeriodCaption, *Period, *PeriodUnit, *LeftEnd,
            *RightEnd;
        QPushButton* Stop;
        TTrackBar* Slider;
    };
    const auto makeMotorPanel = [this](const MotorPanelNames& n) {
        MotorPanel p{};
        p.Group = MakeGroupBox(this, n.Group, n.Left, 8, 289, 209, n.GroupCaption);
        p.Freewheel = MakeCheckBox(p.Group, n.Freewheel, 8, 16, 0, 17, QT_TRANSLATE_NOOP("TMainForm", "Volnoběh"));
        p.HalfStep = MakeCheckBox(p.Group, n.HalfStep, 8, 32, 0, 17, QT_TRANSLATE_NOOP("TMainForm", "Poloviční krok"));
        p.OutputLines = MakeCheckBox(p.Group, n.OutputLines, 8, 48, 0, 17, QT_TRANSLATE_NOOP("TMainForm", "Řízení výstupních linek"));
        p.Caption = MakeLabel(p.Group, n.Caption, 8, 68, QT_TRANSLATE_NOOP("TMainForm", "Rychlost otáčení:"));
        p.Steps = MakeLabel(p.Group, n.Steps, 19, 84, QT_TRANSLATE_NOOP("TMainForm", "kroků/min"));
        p.Revolutions = MakeLabel(p.Group, n.Revolutions, 19, 100, QT_TRANSLATE_NOOP("TMainForm", "ot/sec"));
        p.PerMinute = MakeLabel(p.Group, n.PerMinute, 19, 116, QT_TRANSLATE_NOOP("TMainForm", "ot/min"));
        p.PeriodCaption = MakeLabel(p.Group, n.PeriodCaption, 8, 136, n.PeriodCaptionText);
        p.Period = MakeLabel(p.Group, n.Period, 80, 136, n.Period);
        p.PeriodUnit = MakeLabel(p.Group, n.PeriodUnit, 136, 136, QT_TRANSLATE_NOOP("TMainForm", "x 8 us"));
        p.Stop = MakeButton(p.Group, n.Stop, 224, 128, 49, 25, QT_TRANSLATE_NOOP("TMainForm", "Stop"));
        p.LeftEnd = MakeLabel(p.Group, n.LeftEnd, 8, 160, QT_TRANSLATE_NOOP("TMainForm", "Doleva"));
        p.RightEnd = MakeLabel(p.Group, n.RightEnd, 232, 160, QT_TRANSLATE_NOOP("TMainForm", "Doprava"));
        TAnchoring::Anchor(*p.RightEnd, akTop | akRight);
        p.Slider = MakeTrackBar(p.Group, n.Slider, 2, 176, 279, 25, -32766, 32766, 1000);
        return p;
    };
    const MotorPanel m1 = makeMotorPanel({"GroupBox2", QT_TRANSLATE_NOOP("TMainForm", "Motor 1"), "CheckBox1", "CheckBox2", "CheckBox3", "Label7",
                                          "Label14", "Label15", "Label11", "Label23", QT_TRANSLATE_NOOP("TMainForm", "Perioda kroků: "), "Label24",
                                          "Label12", "Button2", "Label9", "Label8", "TrackBar1", 8});
    GroupBox2 = m1.Group;
    CheckBox1 = m1.Freewheel;
    CheckBox2 = m1.HalfStep;
    CheckBox3 = m1.OutputLines;
    Label7 = m1.Caption;
    Label14 = m1.Steps;
    Label15 = m1.Revolutions;
    Label11 = m1.PerMinute;
    Label23 = m1.PeriodCaption;
    Label24 = m1.Period;
    Label12 = m1.PeriodUnit;
    Button2 = m1.Stop;
    Label9 = m1.LeftEnd;
    Label8 = m1.RightEnd;
    TrackBar1 = m1.Slider;
    const MotorPanel m2 = makeMotorPanel({"GroupBox3", QT_TRANSLATE_NOOP("TMainForm", "Motor 2"), "CheckBox4", "CheckBox5", "CheckBox6", "Label4",
                                          "Label17", "Label18", "Label16", "Label22", QT_TRANSLATE_NOOP("TMainForm", "Perioda kroku:"), "Label2",
                                          "Label21", "Button1", "Label20", "Label19", "TrackBar2", 304});
    GroupBox3 = m2.Group;
    CheckBox4 = m2.Freewheel;
    CheckBox5 = m2.HalfStep;
    CheckBox6 = m2.OutputLines;
    Label4 = m2.Caption;
    Label17 = m2.Steps;
    Label18 = m2.Revolutions;
    Label16 = m2.PerMinute;
    Label22 = m2.PeriodCaption;
    Label2 = m2.Period;
    Label21 = m2.PeriodUnit;
    Button1 = m2.Stop;
    Label20 = m2.LeftEnd;
    Label19 = m2.RightEnd;
    TrackBar2 = m2.Slider;

    // Chassis panel.
    GroupBox4 = MakeGroupBox(this, "GroupBox4", 8, 224, 289, 257, QT_TRANSLATE_NOOP("TMainForm", "Podvozek"));
    Label25 = MakeLabel(GroupBox4, "Label25", 8, 16, QT_TRANSLATE_NOOP("TMainForm", "Dopředná rychlost:"));
    Label26 = MakeLabel(GroupBox4, "Label26", 104, 16, "Label26");
    TrackBar3 = MakeTrackBar(GroupBox4, "TrackBar3", 2, 32, 279, 25, -100, 100, 1);
    Label37 = MakeLabel(GroupBox4, "Label37", 64, 68, QT_TRANSLATE_NOOP("TMainForm", "Min"));
    Edit3 = MakeEdit(GroupBox4, "Edit3", 8, 64, 49, 21, "0");
    Label42 = MakeLabel(GroupBox4, "Label42", 192, 68, QT_TRANSLATE_NOOP("TMainForm", "Max"));
    Edit4 = MakeEdit(GroupBox4, "Edit4", 224, 64, 49, 21, "0");
    Label38 = MakeLabel(GroupBox4, "Label38", 8, 88, QT_TRANSLATE_NOOP("TMainForm", "Úhlová rychlost:"));
    Label39 = MakeLabel(GroupBox4, "Label39", 88, 88, "Label26");
    TrackBar4 = MakeTrackBar(GroupBox4, "TrackBar4", 2, 104, 279, 25, -100, 100, 1);
    Label40 = MakeLabel(GroupBox4, "Label40", 64, 140, QT_TRANSLATE_NOOP("TMainForm", "Min"));
    Edit5 = MakeEdit(GroupBox4, "Edit5", 8, 136, 49, 21, "0");
    Label41 = MakeLabel(GroupBox4, "Label41", 192, 140, QT_TRANSLATE_NOOP("TMainForm", "Max"));
    Edit6 = MakeEdit(GroupBox4, "Edit6", 224, 136, 49, 21, "0");
    Label27 = MakeLabel(GroupBox4, "Label27", 8, 168, QT_TRANSLATE_NOOP("TMainForm", "Úhel:"));
    Label28 = MakeLabel(GroupBox4, "Label28", 40, 168, "Label28");
    Button4 = MakeButton(GroupBox4, "Button4", 200, 168, 75, 25, QT_TRANSLATE_NOOP("TMainForm", "Reset"));
    Label29 = MakeLabel(GroupBox4, "Label29", 8, 184, QT_TRANSLATE_NOOP("TMainForm", "Souřadnice:"));
    Label30 = MakeLabel(GroupBox4, "Label30", 72, 184, "Label30");
    Button3 = MakeButton(GroupBox4, "Button3", 200, 200, 75, 25, QT_TRANSLATE_NOOP("TMainForm", "Zastavit"));
    Label31 = MakeLabel(GroupBox4, "Label31", 8, 208, QT_TRANSLATE_NOOP("TMainForm", "Průměr kol:"));
    Edit1 = MakeEdit(GroupBox4, "Edit1", 88, 204, 57, 21, "Edit1");
    Label32 = MakeLabel(GroupBox4, "Label32", 152, 208, QT_TRANSLATE_NOOP("TMainForm", "m"));
    Label33 = MakeLabel(GroupBox4, "Label33", 8, 232, QT_TRANSLATE_NOOP("TMainForm", "Vzdálenost kol:"));
    Edit2 = MakeEdit(GroupBox4, "Edit2", 88, 228, 57, 21, "Edit2");
    Label34 = MakeLabel(GroupBox4, "Label34", 152, 232, QT_TRANSLATE_NOOP("TMainForm", "m"));

    // Serial panel.
    GroupBox1 = MakeGroupBox(this, "GroupBox1", 304, 224, 209, 105, QT_TRANSLATE_NOOP("TMainForm", "Nastavení sériového portu"));
    Label5 = MakeLabel(GroupBox1, "Label5", 8, 24, QT_TRANSLATE_NOOP("TMainForm", "COM port"));
    ComboBox1 = MakeList(GroupBox1, "ComboBox1", 104, 20, 97, 21,
                         {"COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7", "COM8", "COM9"}, 0);
    Label6 = MakeLabel(GroupBox1, "Label6", 8, 48, QT_TRANSLATE_NOOP("TMainForm", "Přenosová rychlost"));
    ComboBox2 = MakeList(GroupBox1, "ComboBox2", 104, 44, 97, 21,
                         {"2400", "4800", "9600", "14400", "19200", "28800", "38400", "57600", "76800", "115200"}, 2);
    Label10 = MakeLabel(GroupBox1, "Label10", 188, 48, QT_TRANSLATE_NOOP("TMainForm", "Bd"));
    Label1 = MakeLabel(GroupBox1, "Label1", 9, 72, QT_TRANSLATE_NOOP("TMainForm", "Stav:"));
    Label3 = MakeLabel(GroupBox1, "Label3", 105, 72, "");

    Label13 = MakeLabel(this, "Label13", 520, 224, QT_TRANSLATE_NOOP("TMainForm", "200 kroků na otáčku"));

    // Joystick panel.
    GroupBox5 = MakeGroupBox(this, "GroupBox5", 304, 328, 313, 105, QT_TRANSLATE_NOOP("TMainForm", "Joystick"));
    CheckBox7 = MakeCheckBox(GroupBox5, "CheckBox7", 8, 16, 57, 17, QT_TRANSLATE_NOOP("TMainForm", "Aktivní"));
    Kalibrovat = MakeButton(GroupBox5, QT_TRANSLATE_NOOP("TMainForm", "Kalibrovat"), 232, 16, 75, 25, QT_TRANSLATE_NOOP("TMainForm", "Kalibrovat"));
    Label35 = MakeLabel(GroupBox5, "Label35", 8, 32, QT_TRANSLATE_NOOP("TMainForm", "Souřadnice:"));
    Label36 = MakeLabel(GroupBox5, "Label36", 72, 32, "");
    CheckBox8 = MakeCheckBox(GroupBox5, "CheckBox8", 8, 48, 153, 17, QT_TRANSLATE_NOOP("TMainForm", "Ovládání podvozku aktivní"));
    CheckBox8->setChecked(true);
    // Steering given back to the stick takes it over only from rest.
    QObject::connect(CheckBox8, &QCheckBox::toggled, this, [this] { AwaitStickAtRest(); });
    Label43 = MakeLabel(GroupBox5, "Label43", 8, 80, "");

    // The handlers, assigned once the design's initial state stands.
    const auto onToggle = [this](QCheckBox* Box, void (TMainForm::*Handler)(QObject*)) {
        QObject::connect(Box, &QCheckBox::toggled, this, [this, Box, Handler] { Guarded([&] { (this->*Handler)(Box); }); });
    };
    onToggle(CheckBox1, &TMainForm::CheckBox1Click);
    onToggle(CheckBox2, &TMainForm::CheckBox2Click);
    onToggle(CheckBox3, &TMainForm::CheckBox3Click);
    onToggle(CheckBox4, &TMainForm::CheckBox4Click);
    onToggle(CheckBox5, &TMainForm::CheckBox5Click);
    onToggle(CheckBox6, &TMainForm::CheckBox6Click);
    onToggle(CheckBox7, &TMainForm::CheckBox7Click);

    const auto onChange = [this](TTrackBar* Bar, void (TMainForm::*Handler)(QObject*)) {
        Bar->OnChange = [this, Bar, Handler] { Guarded([&] { (this->*Handler)(Bar); }); };
    };
    onChange(TrackBar1, &TMainForm::TrackBar1Change);
    onChange(TrackBar2, &TMainForm::TrackBar2Change);
    onChange(TrackBar3, &TMainForm::TrackBar3Change);
    onChange(TrackBar4, &TMainForm::TrackBar4Change);

    const auto onClick = [this](QPushButton* Button, void (TMainForm::*Handler)(QObject*)) {
        QObject::connect(Button, &QPushButton::clicked, this,
                         [this, Button, Handler] { Guarded([&] { (this->*Handler)(Button); }); });
    };
    onClick(Button2, &TMainForm::Button2Click);
    onClick(Button1, &TMainForm::Button1Click);
    onClick(Button3, &TMainForm::Button3Click);
    onClick(Button4, &TMainForm::Button4Click);
    onClick(Kalibrovat, &TMainForm::KalibrovatClick);

    const auto onEdit = [this](QLineEdit* Edit, void (TMainForm::*Handler)(QObject*)) {
        QObject::connect(Edit, &QLineEdit::textChanged, this,
                         [this, Edit, Handler] { Guarded([&] { (this->*Handler)(Edit); }); });
    };
    onEdit(Edit1, &TMainForm::Edit1Change);
    onEdit(Edit2, &TMainForm::Edit2Change);
    onEdit(Edit3, &TMainForm::Edit3Change);
    onEdit(Edit4, &TMainForm::Edit4Change);
    onEdit(Edit5, &TMainForm::Edit5Change);
    onEdit(Edit6, &TMainForm::Edit6Change);

    // The operator's choice of an item, also of the one already chosen; the
    // program's selections run nothing.
    const auto onSelect = [this](QComboBox* List, void (TMainForm::*Handler)(QObject*)) {
        QObject::connect(List, &QComboBox::activated, this,
                         [this, List, Handler] { Guarded([&] { (this->*Handler)(List); }); });
    };
    onSelect(ComboBox1, &TMainForm::ComboBox1Change);
    onSelect(ComboBox2, &TMainForm::ComboBox2Change);

    // Anywhere in the window, whichever control has the focus.
    auto* stopKey = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    stopKey->setContext(Qt::WindowShortcut);
    QObject::connect(stopKey, &QShortcut::activated, this, [this] { Guarded([this] { StopKeyPressed(); }); });
}

void TMainForm::FitFont()
{
    // The design's captions were laid out for a narrow bitmap font; the
    // desktop's sans serif at the same height is wider. Narrowed step by
    // step until every caption fits before the control beside it.
    QFont font = platform::DesignFont();
    for (int stretch = 100; stretch >= 60; stretch -= 4) {
        font.setStretch(stretch);
        setFont(font);
        for (QLabel* label : findChildren<QLabel*>())
            label->adjustSize();
        for (QCheckBox* box : {CheckBox1, CheckBox2, CheckBox3, CheckBox4, CheckBox5, CheckBox6})
            box->resize(box->sizeHint().width(), box->height());
        if (CaptionsFit())
            break;
    }
    // As on the desktop the design comes from, labels are painted on their
    // parent, under every other control.
    for (QLabel* label : findChildren<QLabel*>())
        label->lower();
}

bool TMainForm::CaptionsFit() const
{
    constexpr int gap = 2;
    struct Room {
        const QWidget* caption;
        int nextLeft;  // where the control beside it begins
    };
    const Room rooms[] = {
        {Label23, Label24->x()}, {Label22, Label2->x()},    {Label9, Label8->x()},    {Label20, Label19->x()},
        {Label25, Label26->x()}, {Label38, Label39->x()},   {Label27, Label28->x()},  {Label29, Label30->x()},
        {Label31, Edit1->x()},   {Label33, Edit2->x()},     {Label37, Label42->x()},  {Label40, Label41->x()},
        {Label5, ComboBox1->x()}, {Label6, ComboBox2->x()}, {Label35, Label36->x()},  {Label13, width()},
        {Label8, GroupBox2->width()}, {Label12, Button2->x()},
    };
    for (const Room& r : rooms) {
        if (r.caption->x() + r.caption->width() + gap > r.nextLeft)
            return false;
    }
    for (const QCheckBox* box : {CheckBox7, CheckBox8}) {
        if (box->sizeHint().width() > box->width())
            return false;
    }
    for (const QPushButton* button : {Button1, Button2, Button3, Button4, Kalibrovat}) {
        if (button->fontMetrics().horizontalAdvance(button->text()) + 4 * gap > button->width())
            return false;
    }
    return true;
}

void TMainForm::Guarded(const std::function<void()>& Handler)
{
    try {
        Handler();
    } catch (const std::exception& e) {
        boxes_.ShowError(e.what());
    }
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

// ---------------------------------------------------------------------------
// Start-up, settings and shutdown

// A value that cannot be read (a hand-edited entry of the wrong kind) or
// written keeps its default, and the values after it are still read: one
// typing error must not leave the geometry and the speed limits at 0. The
// first failure is kept for the error box; the exit writes every value back
// with its proper kind, which repairs the entry.
double TMainForm::RestoreFloat(const char* Name, double Default)
{
    try {
        if (!Registry->ValueExists(Name))
            Registry->WriteFloat(Name, Default);
        return Registry->ReadFloat(Name);
    } catch (const platform::ERegistryException& e) {
        if (restoreFailure_.empty())
            restoreFailure_ = e.what();
        return Default;
    }
}

std::int32_t TMainForm::RestoreInteger(const char* Name, std::int32_t Default)
{
    try {
        if (!Registry->ValueExists(Name))
            Registry->WriteInteger(Name, Default);
        return Registry->ReadInteger(Name);
    } catch (const platform::ERegistryException& e) {
        if (restoreFailure_.empty())
            restoreFailure_ = e.what();
        return Default;
    }
}

void TMainForm::FormCreate(platform::TObject*)
{
    Registry = std::make_unique<platform::TRegistry>(registryFileName_);
    // A key that can be neither opened nor created shows at the first write.
    Registry->OpenKey(SettingsKey, true);
    Drive = std::make_unique<motor::TDifferentialDrive>(loop_, makeSerialDevice_);

    Drive->SetWheelDiameter(RestoreFloat("WheelsDiameter", 0.1));
    Drive->WheelDistance = RestoreFloat("WheelsDistance", 0.34);
    Drive->Motor1->MinRevolutions = RestoreFloat("WheelsMinRevolutions", 0.1);
    Drive->Motor2->MinRevolutions = RestoreFloat("WheelsMinRevolutions", 0.1);
    Drive->Motor1->MaxRevolutions = RestoreFloat("WheelsMaxRevolutions", 3.0);
    Drive->Motor2->MaxRevolutions = RestoreFloat("WheelsMaxRevolutions", 3.0);

    Joystickex1->SetMaxLeftUPX(RestoreInteger("JoystickCalibrationMinX", -300));
    Joystickex1->SetMaxLeftUPy(RestoreInteger("JoystickCalibrationMinY", -300));
    Joystickex1->SetMaxrightDownx(RestoreInteger("JoystickCalibrationMaxX", 300));
    Joystickex1->SetMaxrightDowny(RestoreInteger("JoystickCalibrationMaxY", 300));

    MoveSpeedMin = RestoreFloat("MoveSpeedMin", 0.03);
    Edit3->setText(QString::fromStdString(EditText(MoveSpeedMin)));
    MoveSpeedMax = RestoreFloat("MoveSpeedMax", 0.3);
    Edit4->setText(QString::fromStdString(EditText(MoveSpeedMax)));
    RotateSpeedMin = RestoreFloat("RotateSpeedMin", 0.03);
    Edit5->setText(QString::fromStdString(EditText(RotateSpeedMin)));
    RotateSpeedMax = RestoreFloat("RotateSpeedMax", 0.3);
    Edit6->setText(QString::fromStdString(EditText(RotateSpeedMax)));

    if (!restoreFailure_.empty())
        boxes_.ShowError(std::exchange(restoreFailure_, std::string()));
}

void TMainForm::FormDestroy(platform::TObject*)
{
    if (Registry && Drive) {
        // Limits with no range (a stick pulled out while its range was
        // taken) would replace the user's good ones for every later start.
        bool keepStoredLimits = false;
        if (!joystick::UsableRange(Joystickex1->MaxLeftUPX(), Joystickex1->MaxLeftUPy(),
                                   Joystickex1->MaxrightDownx(), Joystickex1->MaxrightDowny())) {
            try {
                keepStoredLimits = joystick::UsableRange(Registry->ReadInteger("JoystickCalibrationMinX"),
                                                         Registry->ReadInteger("JoystickCalibrationMinY"),
                                                         Registry->ReadInteger("JoystickCalibrationMaxX"),
                                                         Registry->ReadInteger("JoystickCalibrationMaxY"));
            } catch (const platform::ERegistryException&) {
                // Missing or hand-edited: nothing worth keeping.
            }
            if (keepStoredLimits)
                std::cerr << "The joystick's range is empty: kept the joystick limits of the settings" << std::endl;
        }
        // One batch: the settings file is written once, with all twelve
        // values, at EndUpdate.
        Guarded([this, keepStoredLimits] {
            Registry->BeginUpdate();
            Registry->WriteFloat("WheelsDistance", Drive->WheelDistance);
            Registry->WriteFloat("WheelsDiameter", Drive->WheelDiameter);
            Registry->WriteFloat("WheelsMinRevolutions", Drive->Motor1->MinRevolutions);
            Registry->WriteFloat("WheelsMaxRevolutions", Drive->Motor1->MaxRevolutions);
            if (!keepStoredLimits) {
                Registry->WriteInteger("JoystickCalibrationMinX", Joystickex1->MaxLeftUPX());
                Registry->WriteInteger("JoystickCalibrationMinY", Joystickex1->MaxLeftUPy());
                Registry->WriteInteger("JoystickCalibrationMaxX", Joystickex1->MaxrightDownx());
                Registry->WriteInteger("JoystickCalibrationMaxY", Joystickex1->MaxrightDowny());
            }
            Registry->WriteFloat("MoveSpeedMin", MoveSpeedMin);
            Registry->WriteFloat("MoveSpeedMax", MoveSpeedMax);
            Registry->WriteFloat("RotateSpeedMin", RotateSpeedMin);
            Registry->WriteFloat("RotateSpeedMax", RotateSpeedMax);
            Registry->EndUpdate();
        });
    }
    Drive.reset();
    Registry.reset();
}

void TMainForm::showEvent(QShowEvent* Event)
{
    QWidget::showEvent(Event);
    if (!shown_ && !Event->spontaneous()) {
        shown_ = true;
        Guarded([this] { FormShow(this); });
    }
}

void TMainForm::closeEvent(QCloseEvent* Event)
{
    QWidget::closeEvent(Event);
    // Closing the main window ends the program, whatever other window is
    // still open.
    if (Event->isAccepted())
        QCoreApplication::quit();
}

void TMainForm::FormShow(platform::TObject*)
{
    if (PositionDisplay) {
        TPositionDisplay* display = PositionDisplay;
        Drive->OnPositionChange = [display](platform::TObject* Sender) { display->DriveMoved(Sender); };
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

namespace {

// The speed of a motor slider's position, in revolutions per second.
double MotorSliderSpeed(const motor::TStepperMotor& Motor, int Position)
{
    const double p = Position;
    return Sign(p) * Motor.MinRevolutions + (Motor.MaxRevolutions - Motor.MinRevolutions) * p / 32767;
}

} // namespace

void TMainForm::TrackBar1Change(QObject*)
{
    Drive->Motor1->SetRevolutionsPerSecond(MotorSliderSpeed(*Drive->Motor1, TrackBar1->value()));
}

void TMainForm::TrackBar2Change(QObject*)
{
    Drive->Motor2->SetRevolutionsPerSecond(MotorSliderSpeed(*Drive->Motor2, TrackBar2->value()));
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
    SetText(RevolutionsPerSecond, Readout(Motor.RevolutionsPerSecond()) + Said(QT_TRANSLATE_NOOP("TMainForm", " otáček/sekundu")));
    SetText(StepsPerSecond, Readout(Motor.StepsPerSecond()) + Said(QT_TRANSLATE_NOOP("TMainForm", " kroků/sekundu")));
    SetText(RevolutionsPerMinute, Readout(Motor.RevolutionsPerSecond() * 60) + Said(QT_TRANSLATE_NOOP("TMainForm", " otáček/minutu")));
}

// ---------------------------------------------------------------------------
// Serial panel

void TMainForm::ComboBox1Change(QObject*)
{
    // What is queued goes out first: a closing drops it, and a frame cut
    // short would be completed by the next port's first bytes.
    Drive->Port->Flush();
    Drive->Port->SetOpen(false);
    Drive->Port->SetComNumber(ComboBox1->currentIndex() + 1);
    Drive->Port->SetOpen(true);
}

void TMainForm::ComboBox2Change(QObject*)
{
    Drive->Motor1->Protocol->ChangeBaudRate(std::stoi(ComboBox2->currentText().toStdString()));
}

void TMainForm::Timer1Timer(platform::TObject*)
{
    if (!Drive)
        return;
    // A port whose device went away is as good as closed: the operator
    // must see it and choose the port again once the device is back.
    SetText(*Label1, Drive->Port->Open() && !Drive->Port->LineLost() ? Said(QT_TRANSLATE_NOOP("TMainForm", "Otevřen")) : Said(QT_TRANSLATE_NOOP("TMainForm", "Zavřen")));
    ShowPortProblem();
    // The board's data is never used: take what has come and drop it.
    const int n = Drive->Port->InQueCount();
    if (n > 0) {
        std::vector<std::uint8_t> scratch(static_cast<std::size_t>(n));
        Drive->Port->GetBlock(scratch.data(), n);
    }
}

// ---------------------------------------------------------------------------
// Chassis panel

void TMainForm::DriveChanged(platform::TObject*)
{
    if (!Drive)
        return;
    ShowMotorReadouts(*Drive->Motor1, *Label24, *Label15, *Label14, *Label11);
    ShowMotorReadouts(*Drive->Motor2, *Label2, *Label18, *Label17, *Label16);
    constexpr double pi = 3.14159265358979323846;
    SetText(*Label26, Readout(Drive->ForwardSpeed) + " m/s");
    SetText(*Label28, Readout(Drive->Heading / pi * 180) + " °");
    SetText(*Label39, Readout(Drive->AngularSpeed / pi * 180) + " °/s");
    SetText(*Label30, Readout(Drive->PositionX) + ", " + Readout(Drive->PositionY));
    // Only a text that differs from the value is replaced, so the caret of
    // an edit that already shows it stays where the operator left it. An
    // edit being typed into is left alone until it loses the focus: "0."
    // on its way to "0.25" reads as 0 and would be rewritten as "0",
    // leaving the next key to make 25 of it.
    for (const auto& [Edit, Value] : {std::pair{Edit1, Drive->WheelDiameter},
                                      std::pair{Edit2, Drive->WheelDistance}}) {
        // The window's focus field, also while another window is active:
        // a look at the position window is no end of typing.
        if (focusWidget() == Edit)
            continue;
        const QString text = QString::fromStdString(EditText(Value));
        if (Edit->text() != text)
            Edit->setText(text);
    }
}

namespace {

// The speed of a chassis slider's position between its two limits.
double ChassisSliderSpeed(int Position, double Min, double Max)
{
    if (Position == 0)
        return 0;
    const double p = Position;
    return Sign(p) * Min + (Max - Min) * p / 100;
}

} // namespace

void TMainForm::TrackBar3Change(QObject*)
{
    Drive->SetForwardSpeed(ChassisSliderSpeed(TrackBar3->value(), MoveSpeedMin, MoveSpeedMax));
}

void TMainForm::TrackBar4Change(QObject*)
{
    Drive->SetAngularSpeed(ChassisSliderSpeed(TrackBar4->value(), RotateSpeedMin, RotateSpeedMax));
}

void TMainForm::Edit3Change(QObject*)
{
    if (const auto v = platform::ParseNumber(Edit3->text().toStdString(), format_))
        MoveSpeedMin = *v;
}

void TMainForm::Edit4Change(QObject*)
{
    if (const auto v = platform::ParseNumber(Edit4->text().toStdString(), format_))
        MoveSpeedMax = *v;
}

void TMainForm::Edit5Change(QObject*)
{
    if (const auto v = platform::ParseNumber(Edit5->text().toStdString(), format_))
        RotateSpeedMin = *v;
}

void TMainForm::Edit6Change(QObject*)
{
    if (const auto v = platform::ParseNumber(Edit6->text().toStdString(), format_))
        RotateSpeedMax = *v;
}

void TMainForm::Edit1Change(QObject*)
{
    if (!Drive)
        return;
    if (const auto v = platform::ParseNumber(Edit1->text().toStdString(), format_))
        Drive->SetWheelDiameter(*v);
}

void TMainForm::Edit2Change(QObject*)
{
    if (!Drive)
        return;
    if (const auto v = platform::ParseNumber(Edit2->text().toStdString(), format_))
        Drive->WheelDistance = *v;
}

void TMainForm::Button3Click(QObject*)
{
    if (Button3->text() == Text(QT_TRANSLATE_NOOP("TMainForm", "Zastavit"))) {
        Drive->SetHalted(true);
        Button3->setText(Text(QT_TRANSLATE_NOOP("TMainForm", "Rozjet")));
    } else {
        Drive->SetHalted(false);
        Button3->setText(Text(QT_TRANSLATE_NOOP("TMainForm", "Zastavit")));
    }
}

void TMainForm::Button4Click(QObject*)
{
    Drive->Reset();
}

// ---------------------------------------------------------------------------
// Joystick panel

void TMainForm::CheckBox7Click(QObject*)
{
    if (!CheckBox7->isChecked()) {
        Joystickex1->Deactivate();
        return;
    }
    AwaitStickAtRest();
    if (!Joystickex1->Activate())
        boxes_.ShowMessage(Said(QT_TRANSLATE_NOOP("TMainForm", "Joystick nenalezen!")));
}

void TMainForm::AwaitStickAtRest()
{
    stickSeenAtRest_ = false;
    stickWaitReported_ = false;
}

void TMainForm::KalibrovatClick(QObject*)
{
    // The operator sweeps the stick to its extremes meanwhile: that must
    // not drive the robot. Afterwards the stick steers again once it has
    // come back to rest under its new calibration.
    struct Calibrating {
        TMainForm& Form;
        explicit Calibrating(TMainForm& F) : Form(F) { Form.calibrating_ = true; }
        ~Calibrating()
        {
            Form.calibrating_ = false;
            Form.AwaitStickAtRest();
        }
    } calibrating(*this);
    // The sliders would otherwise hold the stick's last position, and the
    // robot drive on, for the whole dialogue.
    if (CheckBox8->isChecked()) {
        TrackBar4->setValue(0);
        TrackBar3->setValue(0);
    }
    // A quit signal closes the boxes: the dialogue is given up then, and
    // what it had collected is dropped.
    const joystick::TCalibration before = Joystickex1->Calibration();
    boxes_.ShowMessage(Text(QT_TRANSLATE_NOOP("TMainForm", "Nechte joystick %1 v střední poloze! Pak stiskněte tlačítko Ok."))
                           .arg(static_cast<int>(Joystickex1->GamePort()) + 1)
                           .toStdString());
    if (platform::QuitSignals::Requested())
        return;
    Joystickex1->CalibrateCenter();
    if (Joystickex1->StartCalibrateRange()) {
        boxes_.ShowMessage(Said(QT_TRANSLATE_NOOP("TMainForm", "Nyní pohněte joytickem do maxima v každém směru. Pak stiskněte Ok.")));
        Joystickex1->StopCalibrateRange();
        if (platform::QuitSignals::Requested())
            Joystickex1->RestoreCalibration(before);
    } else {
        boxes_.ShowMessage(Said(QT_TRANSLATE_NOOP("TMainForm", "Joystick nelze kalibrovat, protože není aktivní.")));
    }
}

void TMainForm::Joystickex1JoyMove(platform::TObject*, std::int32_t XPos, std::int32_t YPos,
                                   std::uint16_t ButtonStatus, bool)
{
    SetText(*Label36, "X : " + std::to_string(XPos) + "/ Y : " + std::to_string(YPos) +
                          " Buttons : " + std::to_string(ButtonStatus));
    if (CheckBox8->isChecked()) {
        const int angular = StickPosition(XPos / 400.0);
        // The stick's forward side reports negative Y.
        const int forward = StickPosition(-static_cast<double>(YPos) / 300.0);
        if (!stickSeenAtRest_ && angular == 0 && forward == 0)
            stickSeenAtRest_ = true;
        if (!stickSeenAtRest_ && !calibrating_ && !stickWaitReported_) {
            stickWaitReported_ = true;
            std::fprintf(stderr,
                         "kelmaris: the joystick steers the chassis once it has been seen at rest; "
                         "it reads X %d, Y %d now (calibrate it if it never comes to rest)\n",
                         static_cast<int>(XPos), static_cast<int>(YPos));
        }
        if (stickSeenAtRest_ && !calibrating_) {
            TrackBar4->setValue(angular);
            TrackBar3->setValue(forward);
        }
        if (ButtonStatus != LastButtons) {
            if (ButtonStatus & 0x1) {
                Toggle(*CheckBox1);
                Toggle(*CheckBox4);
            }
            if (ButtonStatus & 0x2) {
                Toggle(*CheckBox2);
                Toggle(*CheckBox5);
            }
            if (ButtonStatus & 0x4) {
                Toggle(*CheckBox3);
                Toggle(*CheckBox6);
            }
        }
    }
    LastButtons = ButtonStatus;
}

void TMainForm::Joystickex1JoystickFound(platform::TObject*)
{
    AwaitStickAtRest();
}

void TMainForm::StopKeyPressed()
{
    if (Button3->text() == Text(QT_TRANSLATE_NOOP("TMainForm", "Zastavit")))
        Button3Click(Button3);
}

void TMainForm::ShowPortProblem()
{
    // Described only when it changes: the description looks the device's
    // group up, which may ask a directory service.
    const bool lost = Drive->Port->LineLost();
    const int error = lost || Drive->Port->Open() ? 0 : Drive->Port->OpenError();
    const std::tuple key{Drive->Port->ComNumber(), lost, error};
    if (key == portProblemKey_)
        return;
    portProblemKey_ = key;
    std::string problem;
    if (lost)
        problem = platform::DescribeLineLost(Drive->Port->ComNumber());
    else if (error != 0)
        problem = platform::DescribeOpenFailure(Drive->Port->ComNumber(), error);
    if (problem == portProblem_)
        return;
    portProblem_ = problem;
    Label1->setToolTip(QString::fromStdString(problem));
    if (!problem.empty())
        std::fprintf(stderr, "kelmaris: %s\n", problem.c_str());
}

void TMainForm::Joystickex1JoystickLost(platform::TObject*)
{
    // A stick pulled out mid-drive would leave the robot running at the last
    // speed it gave: stop the chassis as a stick back at its centre would.
    if (CheckBox8->isChecked()) {
        TrackBar4->setValue(0);
        TrackBar3->setValue(0);
    }
}

} // namespace console
