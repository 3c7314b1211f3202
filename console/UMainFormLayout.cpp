/*
 * Creates the main window's controls at fixed pixel places and then narrows the form's font in
 * steps until the captions fit. LayOutMainForm runs BuildControls first, because FitFont measures
 * the controls through the pointers that BuildControls stores in the form. The two motor panels
 * share one builder and the two speed rows another; each takes a struct of names and numbers and a
 * struct of references to the form's pointer fields. Caption texts pass through one translation
 * function, shared with the rest of the console.
 */
#include "console/UMainFormLayout.h"

#include "console/Anchoring.h"
#include "console/TrackBar.h"
#include "console/UMainForm.h"
#include "platform/forms/Controls.h"
#include "platform/forms/DesignWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace console {

// The context "TMainForm" has to match the one in the QT_TRANSLATE_NOOP marks below. Under another
// context the lookup finds nothing and the source text comes back untranslated.
QString MainFormText(const char* Utf8)
{
    return QCoreApplication::translate("TMainForm", Utf8);
}

// The same lookup for callers that work with std::string; toStdString encodes the result as UTF-8.
std::string MainFormSaid(const char* Utf8)
{
    return MainFormText(Utf8).toStdString();
}

namespace {

using platform::Make;
using platform::MakeButton;
using platform::MakeCheckBox;
using platform::MakeLabel;
using platform::MakeList;

// Takes a plain pointer, so the translation tools can't collect the words from a call to it. That
// is why literals meant for the catalogue carry QT_TRANSLATE_NOOP at the place where they are
// written.
QString Text(const char* Utf8)
{
    return MainFormText(Utf8);
}

// The range is set before the value, because a slider clamps its value to the range it has at that
// moment. Both ranges used here are symmetric, so 0 is the middle of the bar.
TTrackBar* MakeTrackBar(QWidget* Parent, const char* Name, int Left, int Top, int Width, int Height, int Min,
                        int Max, int TickEvery)
{
    auto* bar = platform::Place<TTrackBar>(Parent, Name, Left, Top, Width, Height);
    bar->setRange(Min, Max);
    bar->setValue(0);
    bar->setTickPosition(QSlider::TicksBelow);
    bar->setTickInterval(TickEvery);
    TAnchoring::Anchor(*bar, akLeft | akTop | akRight);
    return bar;
}

// The two motor panels: the same controls for each motor, under the names
// the design gives each.
struct MotorPanelNames {
    // Filled by position in BuildControls. All of these are const char*, so two swapped entries
    // still compile and merely give controls the wrong name or caption.
    const char *Group, *GroupCaption, *Freewheel, *HalfStep, *OutputLines, *Caption, *Steps, *Revolutions,
        *PerMinute, *PeriodCaption, *PeriodCaptionText, *Period, *PeriodUnit, *Stop, *LeftEnd, *RightEnd, *Slider;
    int Left;
};

// The form's fields that take a panel's controls.
struct MotorPanel {
    // References to the form's own pointers: assigning to a member here sets the field in
    // TMainForm. The order matters as it does for the names, since labels swapped with labels
    // still compile.
    QGroupBox*& Group;
    QCheckBox *&Freewheel, *&HalfStep, *&OutputLines;
    QLabel *&Caption, *&Steps, *&Revolutions, *&PerMinute, *&PeriodCaption, *&Period, *&PeriodUnit;
    QPushButton*& Stop;
    QLabel *&LeftEnd, *&RightEnd;
    TTrackBar*& Slider;
};

// Children are placed relative to the group box, so the two panels differ only in n.Left, the
// names and two captions.
void MakeMotorPanel(QWidget* Form, const MotorPanelNames& n, const MotorPanel& p)
{
    p.Group = Make<QGroupBox>(Form, n.Group, n.Left, 8, 289, 209, Text(n.GroupCaption));
    // The width of 0 is provisional for these three boxes: FitFont sets it from the size hint once
    // a font is chosen.
    p.Freewheel = MakeCheckBox(p.Group, n.Freewheel, 8, 16, 0, 17, Text(QT_TRANSLATE_NOOP("TMainForm", "Volnoběh")));
    p.HalfStep = MakeCheckBox(p.Group, n.HalfStep, 8, 32, 0, 17, Text(QT_TRANSLATE_NOOP("TMainForm", "Poloviční krok")));
    p.OutputLines = MakeCheckBox(p.Group, n.OutputLines, 8, 48, 0, 17, Text(QT_TRANSLATE_NOOP("TMainForm", "Řízení výstupních linek")));
    p.Caption = MakeLabel(p.Group, n.Caption, 8, 68, Text(QT_TRANSLATE_NOOP("TMainForm", "Rychlost otáčení:")));
    p.Steps = MakeLabel(p.Group, n.Steps, 19, 84, Text(QT_TRANSLATE_NOOP("TMainForm", "kroků/min")));
    p.Revolutions = MakeLabel(p.Group, n.Revolutions, 19, 100, Text(QT_TRANSLATE_NOOP("TMainForm", "ot/sec")));
    p.PerMinute = MakeLabel(p.Group, n.PerMinute, 19, 116, Text(QT_TRANSLATE_NOOP("TMainForm", "ot/min")));
    p.PeriodCaption = MakeLabel(p.Group, n.PeriodCaption, 8, 136, Text(n.PeriodCaptionText));
    // The label's object name doubles as its first text.
    p.Period = MakeLabel(p.Group, n.Period, 80, 136, Text(n.Period));
    p.PeriodUnit = MakeLabel(p.Group, n.PeriodUnit, 136, 136, Text(QT_TRANSLATE_NOOP("TMainForm", "x 8 us")));
    p.Stop = MakeButton(p.Group, n.Stop, 224, 128, 49, 25, Text(QT_TRANSLATE_NOOP("TMainForm", "Stop")));
    p.LeftEnd = MakeLabel(p.Group, n.LeftEnd, 8, 160, Text(QT_TRANSLATE_NOOP("TMainForm", "Doleva")));
    p.RightEnd = MakeLabel(p.Group, n.RightEnd, 232, 160, Text(QT_TRANSLATE_NOOP("TMainForm", "Doprava")));
    TAnchoring::Anchor(*p.RightEnd, akTop | akRight);
    p.Slider = MakeTrackBar(p.Group, n.Slider, 2, 176, 279, 25, -32766, 32766, 1000);
}

// The chassis panel's two speeds, forward and angular: a caption with its
// readout, the slider, and the slider's limits below it.
struct SpeedRowNames {
    // Filled by position like MotorPanelNames. ReadoutLeft is separate for each row because the
    // captions before the readouts differ in length.
    const char *Caption, *CaptionText, *Readout, *Slider, *MinCaption, *Min, *MaxCaption, *Max;
    int ReadoutLeft, Top;
};

// References into the form again, in the order caption, readout, slider, lower limit, upper limit.
struct SpeedRow {
    QLabel *&Caption, *&Readout;
    TTrackBar*& Slider;
    QLabel*& MinCaption;
    QLineEdit*& Min;
    QLabel*& MaxCaption;
    QLineEdit*& Max;
};

// Everything hangs from n.Top. With Top 16 the slider is at 32 and the limit edits run from 64 to
// 85, just clear of the second row at 88; that row's edits end at 157, above the angle line at
// 168.
void MakeSpeedRow(QGroupBox* Group, const SpeedRowNames& n, const SpeedRow& r)
{
    r.Caption = MakeLabel(Group, n.Caption, 8, n.Top, Text(n.CaptionText));
    r.Readout = MakeLabel(Group, n.Readout, n.ReadoutLeft, n.Top, Text("Label26"));
    r.Slider = MakeTrackBar(Group, n.Slider, 2, n.Top + 16, 279, 25, -100, 100, 1);
    r.MinCaption = MakeLabel(Group, n.MinCaption, 64, n.Top + 52, Text(QT_TRANSLATE_NOOP("TMainForm", "Min")));
    r.Min = Make<QLineEdit>(Group, n.Min, 8, n.Top + 48, 49, 21, Text("0"));
    r.MaxCaption = MakeLabel(Group, n.MaxCaption, 192, n.Top + 52, Text(QT_TRANSLATE_NOOP("TMainForm", "Max")));
    r.Max = Make<QLineEdit>(Group, n.Max, 224, n.Top + 48, 49, 21, Text("0"));
}

// Sets each control pointer of the form; they have no initialiser, so none may be read before this
// has run. Creation order also matters: Qt takes its default tab order from it.
void BuildControls(TMainForm& F)
{
    // The two brace lists run in parallel: the name "Label14" must stand where F.Label14 stands in
    // the second list. The closing 8 is the panel's left edge.
    MakeMotorPanel(&F,
                   {"GroupBox2", QT_TRANSLATE_NOOP("TMainForm", "Motor 1"), "CheckBox1", "CheckBox2", "CheckBox3", "Label7",
                    "Label14", "Label15", "Label11", "Label23", QT_TRANSLATE_NOOP("TMainForm", "Perioda kroků: "), "Label24",
                    "Label12", "Button2", "Label9", "Label8", "TrackBar1", 8},
                   {F.GroupBox2, F.CheckBox1, F.CheckBox2, F.CheckBox3, F.Label7, F.Label14, F.Label15, F.Label11,
                    F.Label23, F.Label24, F.Label12, F.Button2, F.Label9, F.Label8, F.TrackBar1});
    // The first panel ends at 8 + 289 = 297, so a left edge of 304 leaves 7 pixels between the
    // two.
    MakeMotorPanel(&F,
                   {"GroupBox3", QT_TRANSLATE_NOOP("TMainForm", "Motor 2"), "CheckBox4", "CheckBox5", "CheckBox6", "Label4",
                    "Label17", "Label18", "Label16", "Label22", QT_TRANSLATE_NOOP("TMainForm", "Perioda kroku:"), "Label2",
                    "Label21", "Button1", "Label20", "Label19", "TrackBar2", 304},
                   {F.GroupBox3, F.CheckBox4, F.CheckBox5, F.CheckBox6, F.Label4, F.Label17, F.Label18, F.Label16,
                    F.Label22, F.Label2, F.Label21, F.Button1, F.Label20, F.Label19, F.TrackBar2});

    // Chassis panel.
    QGroupBox* g = F.GroupBox4 = Make<QGroupBox>(&F, "GroupBox4", 8, 224, 289, 257, Text(QT_TRANSLATE_NOOP("TMainForm", "Podvozek")));
    // The last two numbers are ReadoutLeft and Top.
    MakeSpeedRow(g,
                 {"Label25", QT_TRANSLATE_NOOP("TMainForm", "Dopředná rychlost:"), "Label26", "TrackBar3", "Label37", "Edit3",
                  "Label42", "Edit4", 104, 16},
                 {F.Label25, F.Label26, F.TrackBar3, F.Label37, F.Edit3, F.Label42, F.Edit4});
    MakeSpeedRow(g,
                 {"Label38", QT_TRANSLATE_NOOP("TMainForm", "Úhlová rychlost:"), "Label39", "TrackBar4", "Label40", "Edit5",
                  "Label41", "Edit6", 88, 88},
                 {F.Label38, F.Label39, F.TrackBar4, F.Label40, F.Edit5, F.Label41, F.Edit6});
    F.Label27 = MakeLabel(g, "Label27", 8, 168, Text(QT_TRANSLATE_NOOP("TMainForm", "Úhel:")));
    F.Label28 = MakeLabel(g, "Label28", 40, 168, Text("Label28"));
    F.Button4 = MakeButton(g, "Button4", 200, 168, 75, 25, Text(QT_TRANSLATE_NOOP("TMainForm", "Reset")));
    F.Label29 = MakeLabel(g, "Label29", 8, 184, Text(QT_TRANSLATE_NOOP("TMainForm", "Souřadnice:")));
    F.Label30 = MakeLabel(g, "Label30", 72, 184, Text("Label30"));
    F.Button3 = MakeButton(g, "Button3", 200, 200, 75, 25, Text(QT_TRANSLATE_NOOP("TMainForm", "Zastavit")));
    F.Label31 = MakeLabel(g, "Label31", 8, 208, Text(QT_TRANSLATE_NOOP("TMainForm", "Průměr kol:")));
    F.Edit1 = Make<QLineEdit>(g, "Edit1", 88, 204, 57, 21, Text("Edit1"));
    F.Label32 = MakeLabel(g, "Label32", 152, 208, Text(QT_TRANSLATE_NOOP("TMainForm", "m")));
    F.Label33 = MakeLabel(g, "Label33", 8, 232, Text(QT_TRANSLATE_NOOP("TMainForm", "Vzdálenost kol:")));
    F.Edit2 = Make<QLineEdit>(g, "Edit2", 88, 228, 57, 21, Text("Edit2"));
    F.Label34 = MakeLabel(g, "Label34", 152, 232, Text(QT_TRANSLATE_NOOP("TMainForm", "m")));

    // Serial panel.
    QGroupBox* s = F.GroupBox1 = Make<QGroupBox>(&F, "GroupBox1", 304, 224, 209, 105, Text(QT_TRANSLATE_NOOP("TMainForm", "Nastavení sériového portu")));
    F.Label5 = MakeLabel(s, "Label5", 8, 24, Text(QT_TRANSLATE_NOOP("TMainForm", "COM port")));
    F.ComboBox1 = MakeList(s, "ComboBox1", 104, 20, 97, 21,
                           {"COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7", "COM8", "COM9"}, 0);
    F.Label6 = MakeLabel(s, "Label6", 8, 48, Text(QT_TRANSLATE_NOOP("TMainForm", "Přenosová rychlost")));
    F.ComboBox2 = MakeList(s, "ComboBox2", 104, 44, 97, 21,
                           {"2400", "4800", "9600", "14400", "19200", "28800", "38400", "57600", "76800", "115200"}, 2);
    F.Label10 = MakeLabel(s, "Label10", 188, 48, Text(QT_TRANSLATE_NOOP("TMainForm", "Bd")));
    F.Label1 = MakeLabel(s, "Label1", 9, 72, Text(QT_TRANSLATE_NOOP("TMainForm", "Stav:")));
    F.Label3 = MakeLabel(s, "Label3", 105, 72, Text(""));

    F.Label13 = MakeLabel(&F, "Label13", 520, 224, Text(QT_TRANSLATE_NOOP("TMainForm", "200 kroků na otáčku")));

    // Joystick panel.
    QGroupBox* j = F.GroupBox5 = Make<QGroupBox>(&F, "GroupBox5", 304, 328, 313, 105, Text(QT_TRANSLATE_NOOP("TMainForm", "Joystick")));
    // This box and CheckBox8 keep their designed widths, unlike those of the motor panels, so
    // CaptionsFit has to test them.
    F.CheckBox7 = MakeCheckBox(j, "CheckBox7", 8, 16, 57, 17, Text(QT_TRANSLATE_NOOP("TMainForm", "Aktivní")));
    // The mark hands back the bare literal, so the object name stays the same in every language;
    // only the caption is looked up.
    F.Kalibrovat = MakeButton(j, QT_TRANSLATE_NOOP("TMainForm", "Kalibrovat"), 232, 16, 75, 25, Text(QT_TRANSLATE_NOOP("TMainForm", "Kalibrovat")));
    F.Label35 = MakeLabel(j, "Label35", 8, 32, Text(QT_TRANSLATE_NOOP("TMainForm", "Souřadnice:")));
    F.Label36 = MakeLabel(j, "Label36", 72, 32, Text(""));
    F.CheckBox8 = MakeCheckBox(j, "CheckBox8", 8, 48, 153, 17, Text(QT_TRANSLATE_NOOP("TMainForm", "Ovládání podvozku aktivní")));
    F.CheckBox8->setChecked(true);
    F.Label43 = MakeLabel(j, "Label43", 8, 80, Text(""));
}

// Reads the labels' current widths, so they must have been resized for the font under test before
// the call. The first caption that doesn't fit ends the check.
bool CaptionsFit(const TMainForm& F)
{
    constexpr int gap = 2;
    struct Room {
        const QWidget* caption;
        int nextLeft;  // where the control beside it begins
    };
    // Both numbers of a pair are in the coordinates of the caption's parent. Where no control
    // follows on the right, the limit is the parent's own width, as for Label8 and Label13.
    const Room rooms[] = {
        {F.Label23, F.Label24->x()}, {F.Label22, F.Label2->x()},    {F.Label9, F.Label8->x()},    {F.Label20, F.Label19->x()},
        {F.Label25, F.Label26->x()}, {F.Label38, F.Label39->x()},   {F.Label27, F.Label28->x()},  {F.Label29, F.Label30->x()},
        {F.Label31, F.Edit1->x()},   {F.Label33, F.Edit2->x()},     {F.Label37, F.Label42->x()},  {F.Label40, F.Label41->x()},
        {F.Label5, F.ComboBox1->x()}, {F.Label6, F.ComboBox2->x()}, {F.Label35, F.Label36->x()},  {F.Label13, F.width()},
        {F.Label8, F.GroupBox2->width()}, {F.Label12, F.Button2->x()},
    };
    for (const Room& r : rooms) {
        // Label23 starts at 8 and Label24 at 80, so a width of 70 still fits (8 + 70 + 2 = 80) and
        // 71 does not.
        if (r.caption->x() + r.caption->width() + gap > r.nextLeft)
            return false;
    }
    for (const QCheckBox* box : {F.CheckBox7, F.CheckBox8}) {
        if (box->sizeHint().width() > box->width())
            return false;
    }
    // The text needs 8 pixels to spare: a button 49 wide takes a caption of up to 41.
    for (const QPushButton* button : {F.Button1, F.Button2, F.Button3, F.Button4, F.Kalibrovat}) {
        if (button->fontMetrics().horizontalAdvance(button->text()) + 4 * gap > button->width())
            return false;
    }
    return true;
}

// The design's captions were laid out for a narrow bitmap font; the
// desktop's sans serif at the same height is wider. Narrowed step by step
// until every caption fits before the control beside it.
void FitFont(TMainForm& F)
{
    QFont font = platform::DesignFont();
    // Eleven widths at most, 100 down to 60 percent. If even 60 is too wide, the loop simply ends
    // and that font stays.
    for (int stretch = 100; stretch >= 60; stretch -= 4) {
        font.setStretch(stretch);
        // Child controls inherit the form's font but keep their old size, hence the resizing below
        // before anything is measured.
        F.setFont(font);
        for (QLabel* label : F.findChildren<QLabel*>())
            label->adjustSize();
        // Only the width follows the text; the designed height stays.
        for (QCheckBox* box : {F.CheckBox1, F.CheckBox2, F.CheckBox3, F.CheckBox4, F.CheckBox5, F.CheckBox6})
            box->resize(box->sizeHint().width(), box->height());
        if (CaptionsFit(F))
            break;
    }
    // As on the desktop the design comes from, labels are painted on their
    // parent, under every other control.
    for (QLabel* label : F.findChildren<QLabel*>())
        label->lower();
}

} // namespace

// The form needs its final width before this call, since CaptionsFit holds Label13 against
// F.width().
void LayOutMainForm(TMainForm& Form)
{
    BuildControls(Form);
    FitFont(Form);
}

} // namespace console
