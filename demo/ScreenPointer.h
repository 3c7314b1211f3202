#pragma once

namespace demo {

// Moves the mouse pointer to a point of the desktop. Where the desktop does
// not let an application move the pointer (a Wayland session), nothing
// happens and nothing is reported: the demo works on without it.
void MoveScreenPointer(int X, int Y);

} // namespace demo
