#pragma once

class QWidget;

namespace platform {

// The mouse wheel as the classic desktop gives it: to the control that has
// the focus, never to one the pointer merely stands over. Every slider,
// scroll bar and drop-down list of Window (as built so far) ignores a wheel
// notch while it does not have the focus, and a notch no longer gives it
// the focus first; a focused one takes the wheel as before, except while the
// window is one that the wheel scrolls (larger than the screen): there every
// notch goes to the window's scroll area, even over the focused control, and
// scrolls it as a notch over the window would (or, where the window is cut
// only across, scrolls nothing but a sideways tilt). A stray notch, or a scroll
// that brings a focused slider under the pointer, thus changes no speed and
// no line rate. Scroll bars that belong to a list or a scroll area are left
// as they are: the wheel over those scrolls.
void WheelOnlyWithFocus(QWidget& Window);

} // namespace platform
