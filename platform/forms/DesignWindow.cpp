#include "platform/forms/DesignWindow.h"

#include <QFont>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace platform {

QFont DesignFont()
{
    QFont font(QStringLiteral("Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    return font;
}

void PlaceDesignWindow(QWidget& Window, int Left, int Top, int OuterWidth, int OuterHeight)
{
    Window.resize(OuterWidth - FrameAllowanceWidth, OuterHeight - FrameAllowanceHeight);
    Window.move(Left, Top);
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
