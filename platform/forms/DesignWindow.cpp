/*
 * Turns a design's outer size and position into a client size and a place on the actual screen.
 * PlaceInside does the arithmetic for both placing and scrolling, while centring only computes a
 * position and hands it to PlaceDesignWindow. ScrollWhenLargerThanScreen works from the window's
 * current size and position, so it belongs after the placing.
 */
#include "platform/forms/DesignWindow.h"

#include <QFont>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QWidget>

#include <algorithm>

namespace platform {

QFont DesignFont()
{
    QFont font(QStringLiteral("Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    return font;
}

QPoint PlaceInside(const QRect& Available, int Left, int Top, int OuterWidth, int OuterHeight)
{
    // The low edge wins when both cannot be kept. With Low 0 and Extent 800, a size of 300
    // designed at 600 goes to 500; a size of 900 gives -100, which is raised to 0.
    const auto axis = [](int Designed, int Size, int Low, int Extent) {
        return std::max(Low, std::min(Designed, Low + Extent - Size));
    };
    return {axis(Left, OuterWidth, Available.x(), Available.width()),
            axis(Top, OuterHeight, Available.y(), Available.height())};
}

void PlaceDesignWindow(QWidget& Window, int Left, int Top, int OuterWidth, int OuterHeight)
{
    Window.resize(OuterWidth - FrameAllowanceWidth, OuterHeight - FrameAllowanceHeight);
    // The designs were drawn for one screen; on a smaller one (or at a
    // larger scale) the design's place may run past its edges.
    QPoint place(Left, Top);
    const QScreen* screen = QGuiApplication::screenAt(place);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen)
        place = PlaceInside(screen->availableGeometry(), Left, Top, OuterWidth, OuterHeight);
    Window.move(place);
}

void ScrollWhenLargerThanScreen(QWidget& Window)
{
    const QScreen* screen = QGuiApplication::screenAt(Window.pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const int roomWidth = area.width() - FrameAllowanceWidth;
    const int roomHeight = area.height() - FrameAllowanceHeight;
    if (Window.width() <= roomWidth && Window.height() <= roomHeight)
        return;
    // The scroll bar a cut side needs is room the other side gives, where
    // the screen has it.
    const int bar = Window.style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    // With room for 790 by 567 and a bar of 20, a window of 500 by 700 becomes 520 by 567: only
    // its height is cut, so only its width grows.
    const int width = std::min(Window.width() + (Window.height() > roomHeight ? bar : 0), roomWidth);
    const int height = std::min(Window.height() + (Window.width() > roomWidth ? bar : 0), roomHeight);
    auto* canvas = new QWidget;
    // Keeps the full designed size, taken before Window shrinks below, so the controls keep their
    // places and the rest can be scrolled to.
    canvas->setFixedSize(Window.size());
    // Must run before the scroll area is made, which as a direct child of Window would be moved
    // into the canvas too.
    for (QWidget* control : Window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // A new parent hides a control; only one hidden on purpose stays so.
        const bool hidden = control->isHidden() && control->testAttribute(Qt::WA_WState_ExplicitShowHide);
        control->setParent(canvas);
        control->setHidden(hidden);
    }
    auto* scroll = new QScrollArea(&Window);
    scroll->setObjectName(QStringLiteral("ScreenScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(canvas);
    scroll->setGeometry(0, 0, width, height);
    Window.resize(width, height);
    Window.move(PlaceInside(area, Window.x(), Window.y(), width + FrameAllowanceWidth, height + FrameAllowanceHeight));
}

void CentreDesignWindow(QWidget& Window, int OuterWidth, int OuterHeight)
{
    int left = 0;
    int top = 0;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        left = area.x() + (area.width() - OuterWidth) / 2;
        top = area.y() + (area.height() - OuterHeight) / 2;
    }
    PlaceDesignWindow(Window, left, top, OuterWidth, OuterHeight);
}

} // namespace platform
