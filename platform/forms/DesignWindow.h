#pragma once

class QFont;
class QPoint;
class QRect;
class QWidget;

namespace platform {

// The windows' designs give outer sizes that include a Windows frame. Here
// the window manager draws the frame, so the client area is the design's
// outer size less one fixed allowance, and the same allowance stands in for
// the frame wherever a window's outer size is used in a computation.
inline constexpr int FrameAllowanceWidth = 10;
inline constexpr int FrameAllowanceHeight = 33;

// The designs' "MS Sans Serif" of height -11 (8 points): the desktop's
// nearest sans serif at 11 pixels, so that captions fit the designed
// controls whatever the screen's resolution.
QFont DesignFont();

// Gives a top-level window the design's outer size (client area less the
// allowance) at the design's screen position, where that lies within the
// screen's available area; otherwise at the nearest place within it.
void PlaceDesignWindow(QWidget& Window, int Left, int Top, int OuterWidth, int OuterHeight);

// Where a window of the outer size designed at (Left, Top) goes within
// Available: unchanged where it fits, else shifted just far enough to fit,
// and to the area's left or top edge where it is wider or taller than the
// area (its title bar and left side stay reachable). Never resized.
QPoint PlaceInside(const QRect& Available, int Left, int Top, int OuterWidth, int OuterHeight);

// A window whose design is larger than its screen's available area (a
// small screen at a large scale factor) would leave controls past the
// screen's edge where nobody can reach them: its controls go into a scroll
// area, and the window shrinks to the area. A window that fits is left
// exactly as it is. Call it once the window's controls are all made.
void ScrollWhenLargerThanScreen(QWidget& Window);

// The same, centred on the desktop's available area.
void CentreDesignWindow(QWidget& Window, int OuterWidth, int OuterHeight);

} // namespace platform
