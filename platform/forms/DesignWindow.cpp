#include "platform/forms/DesignWindow.h"

#include <QFont>
#include <QGuiApplication>
#include <QScreen>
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
