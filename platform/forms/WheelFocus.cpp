#include "platform/forms/WheelFocus.h"

#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QComboBox>
#include <QEvent>
#include <QWidget>

namespace platform {

namespace {

// Eats the wheel events of the controls it watches while they lack the focus.
class UnfocusedWheel : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override
    {
        if (Event->type() != QEvent::Wheel)
            return false;
        const auto* control = static_cast<QWidget*>(Watched);
        return !control->hasFocus();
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
