// The console's windows on screens of several sizes: at their designed
// places where those fit the screen's available area, moved inside it
// otherwise, never resized. CTest runs this program once per screen, on
// Qt's offscreen platform configured to that screen.

#include "console/UMainForm.h"
#include "console/UPositionDisplayForm.h"
#include "platform/forms/DesignWindow.h"
#include "platform/forms/WheelFocus.h"

#include "tests/support/WheelNotch.h"

#include <QApplication>
#include <QRect>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QWidget>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace {

struct Case {
    const char* what;
    QRect available;
    int left, top, width, height;
    QPoint expected;
};

TEST(PlaceInside, MovesAWindowOnlyAsFarAsItMustToLieInsideTheArea)
{
    const Case cases[] = {
        {"fits: stays", QRect(0, 0, 1600, 1000), 356, 169, 642, 529, QPoint(356, 169)},
        {"fits exactly at the corner", QRect(0, 0, 998, 698), 356, 169, 642, 529, QPoint(356, 169)},
        {"past the right edge", QRect(0, 0, 900, 1000), 356, 169, 642, 529, QPoint(258, 169)},
        {"past the bottom edge", QRect(0, 0, 1600, 600), 356, 169, 642, 529, QPoint(356, 71)},
        {"past both", QRect(0, 0, 800, 600), 356, 169, 642, 529, QPoint(158, 71)},
        {"taller than the area: its top edge", QRect(0, 0, 800, 500), 356, 169, 642, 529, QPoint(158, 0)},
        {"wider than the area: its left edge", QRect(0, 0, 600, 1000), 356, 169, 642, 529, QPoint(0, 169)},
        {"a panel above: not under it", QRect(0, 32, 1600, 968), 16, 3, 595, 490, QPoint(16, 32)},
        {"a second screen to the right", QRect(1600, 0, 800, 600), 1956, 169, 642, 529, QPoint(1758, 71)},
        {"left of the area", QRect(100, 0, 1500, 1000), 16, 3, 595, 490, QPoint(100, 3)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::PlaceInside(c.available, c.left, c.top, c.width, c.height), c.expected) << c.what;
    }
}

struct Screen {
    const char* name;  // as CTest names it in KELMARIS_TEST_SCREEN
    QSize logicalSize;
    QPoint mainWindow, positionWindow;
};

// 642 × 529 at (356, 169) and 595 × 490 at (16, 3) as designed.
const Screen kScreens[] = {
    {"800x600", QSize(800, 600), QPoint(158, 71), QPoint(16, 3)},
    {"1600x1000", QSize(1600, 1000), QPoint(356, 169), QPoint(16, 3)},
    {"1600x1000@2", QSize(800, 500), QPoint(158, 0), QPoint(16, 3)},
};

TEST(ConsoleWindows, StartFullyVisibleOnTheScreenAndAtTheirDesignedPlacesWhereTheyFit)
{
    const char* name = std::getenv("KELMARIS_TEST_SCREEN");
    if (!name)
        GTEST_SKIP() << "run by CTest once per screen (KELMARIS_TEST_SCREEN)";
    const Screen* screen = nullptr;
    for (const Screen& s : kScreens)
        if (std::string(name) == s.name)
            screen = &s;
    ASSERT_NE(screen, nullptr) << name;

    static int argc = 1;
    static char* argv[] = {program_invocation_name, nullptr};
    QApplication app(argc, argv);
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    ASSERT_EQ(area.size(), screen->logicalSize) << "the offscreen platform did not take the screen's configuration";

    struct Window {
        const char* what;
        int left, top, width, height;
        QPoint expected;
    };
    const Window windows[] = {
        {"main window", console::TMainForm::DesignLeft, console::TMainForm::DesignTop, console::TMainForm::DesignWidth,
         console::TMainForm::DesignHeight, screen->mainWindow},
        {"position window", console::TPositionDisplay::DesignLeft, console::TPositionDisplay::DesignTop,
         console::TPositionDisplay::DesignWidth, console::TPositionDisplay::DesignHeight, screen->positionWindow},
    };
    for (const Window& w : windows) {
        SCOPED_TRACE(w.what);
        QWidget window;
        platform::PlaceDesignWindow(window, w.left, w.top, w.width, w.height);
        EXPECT_EQ(window.pos(), w.expected);
        EXPECT_EQ(window.size(), QSize(w.width - platform::FrameAllowanceWidth, w.height - platform::FrameAllowanceHeight))
            << "never resized";
        const QRect outer(window.pos(), QSize(w.width, w.height));
        // Taller than the screen (the main window at scale 2 on 1600 x
        // 1000: 529 pixels on 500) it cannot be wholly seen without being
        // resized; it starts at the top edge then, as wide as it fits.
        if (outer.height() <= area.height()) {
            EXPECT_TRUE(area.contains(outer)) << "fully visible";
        } else {
            EXPECT_EQ(outer.top(), area.top()) << "at the top edge";
            EXPECT_TRUE(outer.left() >= area.left() && outer.right() <= area.right()) << "its width inside";
        }
    }
}

// A window larger than the screen keeps every control within reach: they
// scroll inside a window that fits. One that fits is left as designed.
TEST(ConsoleWindows, AMainWindowLargerThanTheScreenScrollsItsControlsIntoReach)
{
    const char* name = std::getenv("KELMARIS_TEST_SCREEN");
    if (!name)
        GTEST_SKIP() << "run by CTest once per screen (KELMARIS_TEST_SCREEN)";
    static int argc = 1;
    static char* argv[] = {program_invocation_name, nullptr};
    QApplication app(argc, argv);
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const QSize designed(console::TMainForm::DesignWidth - platform::FrameAllowanceWidth,
                         console::TMainForm::DesignHeight - platform::FrameAllowanceHeight);

    QWidget window;
    platform::PlaceDesignWindow(window, console::TMainForm::DesignLeft, console::TMainForm::DesignTop,
                                console::TMainForm::DesignWidth, console::TMainForm::DesignHeight);
    // The lowest control, as the main window's check box for the stick's
    // steering stands, and one hidden on purpose.
    auto* lowest = new QWidget(&window);
    lowest->setGeometry(designed.width() - 40, designed.height() - 20, 30, 15);
    auto* hidden = new QWidget(&window);
    hidden->hide();
    platform::ScrollWhenLargerThanScreen(window);
    window.show();

    const QRect outer(window.pos(), window.size() + QSize(platform::FrameAllowanceWidth, platform::FrameAllowanceHeight));
    EXPECT_TRUE(area.contains(outer)) << "the whole window on the screen";
    auto* scroll = window.findChild<QScrollArea*>();
    if (designed.height() + platform::FrameAllowanceHeight <= area.height() &&
        designed.width() + platform::FrameAllowanceWidth <= area.width()) {
        EXPECT_EQ(scroll, nullptr);
        EXPECT_EQ(window.size(), designed) << "a window that fits is not touched";
        EXPECT_EQ(lowest->parentWidget(), &window);
        return;
    }
    ASSERT_NE(scroll, nullptr);
    scroll->ensureWidgetVisible(lowest);
    const QRect seen(lowest->mapTo(&window, QPoint(0, 0)), lowest->size());
    EXPECT_TRUE(QRect(QPoint(0, 0), window.size()).contains(seen)) << "scrolled into the window";
    EXPECT_TRUE(lowest->isVisible());
    EXPECT_FALSE(hidden->isVisible()) << "what was hidden stays hidden";
}

// At scale 2 on a small screen the main window scrolls. A scroll brings
// controls under a pointer that stands still: with a slider focused (clicked
// earlier), the notches of one scroll went on to drive it once it came
// under the pointer. In a window that scrolls, every notch scrolls, even
// over the focused slider, and by exactly one notch's worth; in one that
// fits, the focused slider takes the wheel as before. A window cut only
// across (a portrait screen) scrolls with a tilt of the wheel, and a plain
// notch there moves nothing either.
TEST(ConsoleWindows, AWheelNotchOverAFocusedSliderScrollsAWindowThatScrolls)
{
    const char* name = std::getenv("KELMARIS_TEST_SCREEN");
    if (!name)
        GTEST_SKIP() << "run by CTest once per screen (KELMARIS_TEST_SCREEN)";
    static int argc = 1;
    static char* argv[] = {program_invocation_name, nullptr};
    QApplication app(argc, argv);
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();

    struct Case {
        const char* what;
        int left, top, width, height;
    };
    const Case cases[] = {
        {"the main window", console::TMainForm::DesignLeft, console::TMainForm::DesignTop,
         console::TMainForm::DesignWidth, console::TMainForm::DesignHeight},
        {"a window only wider than the screen", 0, 0, area.width() + 200, 240},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QWidget window;
        platform::PlaceDesignWindow(window, c.left, c.top, c.width, c.height);
        auto* slider = new QSlider(Qt::Horizontal, &window);
        slider->setRange(-100, 100);
        slider->setGeometry(20, 100, 200, 20);
        // The console's order: the wheel's rule first, then the scrolling.
        platform::WheelOnlyWithFocus(window);
        platform::ScrollWhenLargerThanScreen(window);
        window.show();
        QApplication::setActiveWindow(&window);
        slider->setFocus();
        ASSERT_TRUE(slider->hasFocus());

        auto* scroll = window.findChild<QScrollArea*>();
        if (!scroll) {
            WheelNotch(*slider);
            EXPECT_NE(slider->value(), 0) << "a window that fits: the focused slider takes the wheel";
            continue;
        }
        for (const Qt::Orientation along : {Qt::Vertical, Qt::Horizontal}) {
            SCOPED_TRACE(along == Qt::Vertical ? "a notch" : "a tilt");
            // The window's scroll bar that way, from the middle of its range
            // so that either direction shows.
            QScrollBar* bar = along == Qt::Vertical ? scroll->verticalScrollBar() : scroll->horizontalScrollBar();
            const int middle = (bar->minimum() + bar->maximum()) / 2;
            bar->setValue(middle);
            WheelNotch(*scroll->viewport(), 120, along);
            const int scrolled = bar->value();
            bar->setValue(middle);
            WheelNotch(*slider, 120, along);
            EXPECT_EQ(slider->value(), 0) << "the scroll drove the focused slider";
            EXPECT_EQ(bar->value(), scrolled) << "as one notch over the window scrolls it";
        }
    }
}

} // namespace
