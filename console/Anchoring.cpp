/*
 * Measures a control's gaps to its parent's edges once, then recomputes its geometry from those
 * stored numbers at each resize of the parent, so clamping at a small size is undone when the
 * parent grows again.
 */
#include "console/Anchoring.h"

#include <QEvent>
#include <QWidget>

namespace console {

void TAnchoring::Anchor(QWidget& Control, unsigned Anchors)
{
    if (Control.parentWidget())
        new TAnchoring(Control, Anchors);  // owned by the control
}

TAnchoring::TAnchoring(QWidget& Control, unsigned Anchors)
    : QObject(&Control), control_(Control), anchors_(Anchors)
{
    const QWidget& parent = *Control.parentWidget();
    const QRect g = Control.geometry();
    left_ = g.x();
    top_ = g.y();
    width_ = g.width();
    height_ = g.height();
    right_ = parent.width() - (g.x() + g.width());
    bottom_ = parent.height() - (g.y() + g.height());
    Control.parentWidget()->installEventFilter(this);
}

bool TAnchoring::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Watched == control_.parentWidget() && Event->type() == QEvent::Resize)
        Follow();
    // False lets the parent still handle its own resize.
    return false;
}

void TAnchoring::Follow()
{
    const QWidget& parent = *control_.parentWidget();
    int x = left_;
    int w = width_;
    // With left 10, width 80 and a parent 100 wide, right_ is 10; at 150 both anchors give width
    // 130, the right alone x 60.
    if (anchors_ & akRight) {
        if (anchors_ & akLeft)
            w = parent.width() - right_ - left_;
        else
            x = parent.width() - right_ - width_;
    }
    int y = top_;
    int h = height_;
    if (anchors_ & akBottom) {
        if (anchors_ & akTop)
            h = parent.height() - bottom_ - top_;
        else
            y = parent.height() - bottom_ - height_;
    }
    control_.setGeometry(x, y, std::max(w, 0), std::max(h, 0));
}

} // namespace console
