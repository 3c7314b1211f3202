#include "platform/forms/WheelFocus.h"

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QScrollBar>
#include <QWheelEvent>
#include <QAbstractSlider>
#include <QComboBox>
#include <QEvent>
#include <QWidget>

namespace platform {

namespace {

// A scroll area the window's controls were moved into (the window is larger
// than the screen) that the wheel can scroll now.
QAbstractScrollArea* ScrollingAncestor(const QWidget& Control)
{
    for (QWidget* w = Control.parentWidget(); w; w = w->parentWidget()) {
        auto* area = qobject_cast<QAbstractScrollArea*>(w);
        if (!area)
            continue;
        const auto* v = area->verticalScrollBar();
        const auto* h = area->horizontalScrollBar();
        if (v->maximum() > v->minimum() || h->maximum() > h->minimum())
            return area;
    }
    return nullptr;
}

// Keeps the wheel events of the controls it watches from them while they
// lack the focus, and always while the window scrolls with the wheel: a
// window that scrolls brings controls under a pointer that stands still, so
// the notches of one scroll would go on to drive a focused slider that came
// under it. Those notches scroll the window instead.
class UnfocusedWheel : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override
    {
        if (Event->type() != QEvent::Wheel)
            return false;
        const auto* control = static_cast<QWidget*>(Watched);
        QAbstractScrollArea* scroller = ScrollingAncestor(*control);
        if (control->hasFocus() && !scroller)
            return false;
        if (scroller) {
            const auto* wheel = static_cast<QWheelEvent*>(Event);
            QWidget* viewport = scroller->viewport();
            QWheelEvent notch(control->mapTo(viewport, wheel->position()), wheel->globalPosition(),
                              wheel->pixelDelta(), wheel->angleDelta(), wheel->buttons(), wheel->modifiers(),
                              wheel->phase(), wheel->inverted(), wheel->source());
            QCoreApplication::sendEvent(viewport, &notch);
        }
        return true;
    }
};

// A part of a list or scroll area (a drop-down's own list, its scroll bars).
bool InsideList(const QWidget& Control, const QWidget& Window)
{
    for (const QWidget* w = Control.parentWidget(); w && w != &Window; w = w->parentWidget()) {
        if (qobject_cast<const QAbstractScrollArea*>(w) || qobject_cast<const QComboBox*>(w))
            return true;
    }
    return false;
}

} // namespace

void WheelOnlyWithFocus(QWidget& Window)
{
    auto* filter = new UnfocusedWheel(&Window);
    for (QWidget* control : Window.findChildren<QWidget*>()) {
        if (!(qobject_cast<QAbstractSlider*>(control) || qobject_cast<QComboBox*>(control)) ||
            InsideList(*control, Window))
            continue;
        // A drop-down list takes the focus from a notch over it (its
        // policy includes the wheel) and would then take the notch too.
        if ((control->focusPolicy() & Qt::WheelFocus) == Qt::WheelFocus)
            control->setFocusPolicy(Qt::StrongFocus);
        control->installEventFilter(filter);
    }
}

} // namespace platform
