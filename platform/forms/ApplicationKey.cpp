#include "platform/forms/ApplicationKey.h"

#include "platform/Object.h"

#include <QCoreApplication>
#include <QKeyEvent>

namespace platform {

ApplicationKey::ApplicationKey(Qt::Key Key, QObject* Parent) : QObject(Parent), key_(Key)
{
    // The application sees every key before the control it goes to, also
    // one meant for a modal box, which a window's shortcut never hears.
    QCoreApplication::instance()->installEventFilter(this);
}

ApplicationKey::~ApplicationKey()
{
    if (auto* application = QCoreApplication::instance())
        application->removeEventFilter(this);
}

bool ApplicationKey::eventFilter(QObject* Watched, QEvent* Event)
{
    // The widgets' deliveries only: the same press reaches the window system's
    // window first.
    if (Event->type() == QEvent::KeyPress && Watched->isWidgetType() &&
        static_cast<QKeyEvent*>(Event)->key() == key_)
        platform::Raise(OnPressed, this);
    return false;
}

} // namespace platform
