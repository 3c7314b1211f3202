/*
 * Compares the running console window with its design: places, captions, ranges, starting values,
 * and whether texts fit their controls. The fixture starts the window before each test, and the
 * tests then reach its widgets by object name or through the form's own pointers. Positions are
 * relative to the parent widget, so they are judged within one group at a time. Readouts are
 * filled in by a timed refresh, so a test that looks at them first advances the loop by 100.
 */
#include "ConsoleFixture.h"

#include <QDir>
#include <QFontMetrics>
#include <QPixmap>

#include <cstdlib>
#include <vector>

namespace {

class ControlsTest : public ConsoleFixture {
protected:
    void SetUp() override { Start(); }

    // Searches all levels below the form, so controls inside the group boxes are found too. The
    // result is null when no widget has the name.
    QWidget* Find(const char* name) { return form->findChild<QWidget*>(QString::fromLatin1(name)); }
};

// Places count from the parent's top left corner. An empty caption must be found empty, while a
// null one is not compared.
struct Place {
    const char* name;
    int left, top, width, height;  // width 0: as wide as its text
    const char* caption;
};

// Check boxes and push buttons are both served by the QAbstractButton branch. Sliders and lists
// match no branch and give an empty string, which is what their rows expect.
QString CaptionOf(QWidget* w)
{
    if (auto* g = qobject_cast<QGroupBox*>(w))
        return g->title();
    if (auto* l = qobject_cast<QLabel*>(w))
        return l->text();
    if (auto* b = qobject_cast<QAbstractButton*>(w))
        return b->text();
    if (auto* e = qobject_cast<QLineEdit*>(w))
        return e->text();
    return {};
}

} // namespace

TEST_F(ControlsTest, EveryControlSitsAtItsDesignedPlaceWithItsCaption)
{
    EXPECT_EQ(form->windowTitle().toStdString(), "Kelmaris");
    // The allowance is 10 across and 33 down: 642 - 10 = 632 and 529 - 33 = 496.
    EXPECT_EQ(form->size(), QSize(632, 496)) << "642 × 529 less the frame allowance";
    // Equal coordinates, as for TrackBar1 and TrackBar2, are no clash: these controls sit in
    // different groups.
    const std::vector<Place> places = {
        {"GroupBox2", 8, 8, 289, 209, "Motor 1"},
        {"GroupBox3", 304, 8, 289, 209, "Motor 2"},
        {"GroupBox4", 8, 224, 289, 257, "Podvozek"},
        {"GroupBox1", 304, 224, 209, 105, "Nastavení sériového portu"},
        {"Label13", 520, 224, 0, 0, "200 kroků na otáčku"},
        {"GroupBox5", 304, 328, 313, 105, "Joystick"},
        {"CheckBox1", 8, 16, 0, 0, "Volnoběh"},
        {"CheckBox2", 8, 32, 0, 0, "Poloviční krok"},
        {"CheckBox3", 8, 48, 0, 0, "Řízení výstupních linek"},
        {"Label7", 8, 68, 0, 0, "Rychlost otáčení:"},
        {"Label23", 8, 136, 0, 0, "Perioda kroků: "},
        {"Label22", 8, 136, 0, 0, "Perioda kroku:"},
        {"Label12", 136, 136, 0, 0, "x 8 us"},
        {"Label21", 136, 136, 0, 0, "x 8 us"},
        {"Button2", 224, 128, 49, 25, "Stop"},
        {"Button1", 224, 128, 49, 25, "Stop"},
        {"Label9", 8, 160, 0, 0, "Doleva"},
        {"Label20", 8, 160, 0, 0, "Doleva"},
        {"Label8", 232, 160, 0, 0, "Doprava"},
        {"TrackBar1", 2, 176, 279, 25, ""},
        {"TrackBar2", 2, 176, 279, 25, ""},
        {"Label5", 8, 24, 0, 0, "COM port"},
        {"ComboBox1", 104, 20, 97, 21, ""},
        {"Label6", 8, 48, 0, 0, "Přenosová rychlost"},
        {"ComboBox2", 104, 44, 97, 21, ""},
        {"Label10", 188, 48, 0, 0, "Bd"},
        {"Label3", 105, 72, 0, 0, ""},
        {"Label25", 8, 16, 0, 0, "Dopředná rychlost:"},
        {"TrackBar3", 2, 32, 279, 25, ""},
        {"Label37", 64, 68, 0, 0, "Min"},
        {"Edit3", 8, 64, 49, 21, nullptr},
        {"Label42", 192, 68, 0, 0, "Max"},
        {"Edit4", 224, 64, 49, 21, nullptr},
        {"Label38", 8, 88, 0, 0, "Úhlová rychlost:"},
        {"TrackBar4", 2, 104, 279, 25, ""},
        {"Label40", 64, 140, 0, 0, "Min"},
        {"Edit5", 8, 136, 49, 21, nullptr},
        {"Label41", 192, 140, 0, 0, "Max"},
        {"Edit6", 224, 136, 49, 21, nullptr},
        {"Label27", 8, 168, 0, 0, "Úhel:"},
        {"Button4", 200, 168, 75, 25, "Reset"},
        {"Label29", 8, 184, 0, 0, "Souřadnice:"},
        {"Button3", 200, 200, 75, 25, "Zastavit"},
        {"Label31", 8, 208, 0, 0, "Průměr kol:"},
        {"Edit1", 88, 204, 57, 21, nullptr},
        {"Label32", 152, 208, 0, 0, "m"},
        {"Label33", 8, 232, 0, 0, "Vzdálenost kol:"},
        {"Edit2", 88, 228, 57, 21, nullptr},
        {"Label34", 152, 232, 0, 0, "m"},
        {"CheckBox7", 8, 16, 57, 17, "Aktivní"},
        {"Kalibrovat", 232, 16, 75, 25, "Kalibrovat"},
        {"Label35", 8, 32, 0, 0, "Souřadnice:"},
        {"CheckBox8", 8, 48, 153, 17, "Ovládání podvozku aktivní"},
        {"Label43", 8, 80, 0, 0, ""},
    };
    for (const auto& p : places) {
        // Adds the control's name to any failure in this round of the loop, as the checks
        // themselves show just numbers.
        SCOPED_TRACE(p.name);
        QWidget* w = Find(p.name);
        // ASSERT, because the lines below use the pointer; a missing control ends the test here.
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->pos(), QPoint(p.left, p.top));
        if (p.width > 0) {
            EXPECT_EQ(w->size(), QSize(p.width, p.height));
        }
        // The edits have null here, so their text is left unchecked.
        if (p.caption) {
            EXPECT_EQ(CaptionOf(w).toStdString(), p.caption);
        }
        // Nothing clipped: the caption fits its control.
        if (qobject_cast<QLabel*>(w) || qobject_cast<QCheckBox*>(w)) {
            EXPECT_GE(w->width(), w->sizeHint().width()) << CaptionOf(w).toStdString();
        }
        if (auto* b = qobject_cast<QPushButton*>(w)) {
            // Leaves 8 pixels for the button's edges: on a "Stop" button 49 wide the text may take
            // 41.
            EXPECT_LE(b->fontMetrics().horizontalAdvance(b->text()) + 8, b->width());
        }
        // True only if the parents are shown as well, so a hidden group would fail for its
        // controls.
        EXPECT_TRUE(w->isVisible());
    }
}

TEST_F(ControlsTest, NoControlCoversAnotherExceptWhereTheDesignPutsThemTogether)
{
    loop.Advance(100);  // the readouts filled in
    for (QWidget* parent : std::vector<QWidget*>{form.get(), form->GroupBox1, form->GroupBox2, form->GroupBox3,
                                                 form->GroupBox4, form->GroupBox5}) {
        // Direct children share one coordinate system, so their rectangles can be compared as they
        // are.
        const auto children = parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        for (QWidget* a : children) {
            EXPECT_TRUE(parent->rect().contains(a->geometry())) << a->objectName().toStdString();
            for (QWidget* b : children) {
                // Comparing the pointers takes each pair once and skips a widget against itself.
                // Widgets without a name are not judged for covering, though they must still lie
                // inside the parent.
                if (a >= b || a->objectName().isEmpty() || b->objectName().isEmpty())
                    continue;
                const QRect both = a->geometry().intersected(b->geometry());
                // Check boxes 17 high stand 16 apart; the design's "Bd" lies
                // under the rate list.
                const bool designed = (a == form->Label10 || b == form->Label10) &&
                                      (a == form->ComboBox2 || b == form->ComboBox2);
                // An overlap of one pixel is let through: a box at 16 with height 17 reaches into
                // the row where the next one starts, at 32. The list from 104, 97 wide, runs past
                // "Bd" at 188, hence the named exception.
                if (both.width() > 1 && both.height() > 1 && !designed)
                    ADD_FAILURE() << a->objectName().toStdString() << " covers " << b->objectName().toStdString();
            }
        }
    }
}

TEST_F(ControlsTest, SlidersListsAndBoxesStartAsDesigned)
{
    for (auto* bar : {form->TrackBar1, form->TrackBar2}) {
        EXPECT_EQ(bar->minimum(), -32766);
        EXPECT_EQ(bar->maximum(), 32766);
        EXPECT_EQ(bar->tickInterval(), 1000);
        EXPECT_EQ(bar->value(), 0);
    }
    for (auto* bar : {form->TrackBar3, form->TrackBar4}) {
        EXPECT_EQ(bar->minimum(), -100);
        EXPECT_EQ(bar->maximum(), 100);
        EXPECT_EQ(bar->value(), 0);
    }
    EXPECT_EQ(form->ComboBox1->count(), 9);
    EXPECT_EQ(form->ComboBox1->currentText().toStdString(), "COM1");
    // Items count from 0, so index 8 is the last of the nine ports.
    EXPECT_EQ(form->ComboBox1->itemText(8).toStdString(), "COM9");
    EXPECT_EQ(form->ComboBox2->count(), 10);
    EXPECT_EQ(form->ComboBox2->currentText().toStdString(), "9600");
    EXPECT_EQ(form->ComboBox2->itemText(9).toStdString(), "115200");
    EXPECT_FALSE(form->ComboBox1->isEditable()) << "no typing";
    EXPECT_FALSE(form->ComboBox2->isEditable());
    for (auto* box : {form->CheckBox1, form->CheckBox2, form->CheckBox3, form->CheckBox4, form->CheckBox5,
                      form->CheckBox6})
        EXPECT_FALSE(box->isChecked());
    EXPECT_TRUE(form->CheckBox7->isChecked()) << "ticked by FormShow";
    EXPECT_TRUE(form->CheckBox8->isChecked());
    EXPECT_EQ(Text(form->Label1), "Stav:") << "until the first tick";
    // The first refresh replaces the designed caption with the port's state.
    loop.Advance(100);
    EXPECT_EQ(Text(form->Label1), "Otevřen");
}

TEST_F(ControlsTest, RightAnchoredSlidersStretchWithTheirGroup)
{
    // Widening the group by 30 shows the three kinds of anchoring: the slider keeps its left edge
    // and grows to 309, Label8 moves from 232 to 262, and Label9 stays at 8.
    form->GroupBox2->resize(289 + 30, 209);
    EXPECT_EQ(form->TrackBar1->geometry(), QRect(2, 176, 279 + 30, 25));
    EXPECT_EQ(form->Label8->x(), 232 + 30) << "the right-end caption keeps its distance to the right";
    EXPECT_EQ(form->Label9->x(), 8);
}

TEST_F(ControlsTest, EveryReadoutFitsAfterTheFirstRefresh)
{
    // One slider at its far left end and the other a single step from rest, to try the readouts at
    // both ends of the speed range.
    form->TrackBar1->setValue(-32766);
    form->TrackBar2->setValue(1);
    // A negative number with decimals and a very small one, set directly on the drive, make the
    // coordinates' text longer than at the origin.
    form->Drive->PositionX = -12.345;
    form->Drive->PositionY = 1.5e-5;
    loop.Advance(100);
    for (QLabel* l : form->findChildren<QLabel*>()) {
        SCOPED_TRACE(l->objectName().toStdString());
        // The label must be as wide as its present text needs, and the next check keeps its right
        // edge inside the parent, so growing to fit is not enough.
        EXPECT_GE(l->width(), l->sizeHint().width()) << l->text().toStdString();
        EXPECT_LE(l->x() + l->width(), l->parentWidget()->width()) << l->text().toStdString();
    }
    // For a person to look at: both windows as drawn, into the folder that
    // KELMARIS_TEST_PICTURES names (a test never writes where it is run).
    if (const char* folder = std::getenv("KELMARIS_TEST_PICTURES")) {
        // The variable's bytes are in the system's local encoding, so a folder name with accented
        // letters needs this conversion.
        const QString into = QString::fromLocal8Bit(folder) + QLatin1Char('/');
        EXPECT_TRUE(form->grab().save(into + QStringLiteral("console-main.png")));
        EXPECT_TRUE(display->grab().save(into + QStringLiteral("console-position.png")));
    }
}
