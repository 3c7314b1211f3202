#pragma once

#include <QObject>

#include <functional>

namespace platform {

// A key that acts wherever the program has the keyboard: in any of its
// windows, whichever control has the focus, and while one of its modal boxes
// is open. It takes nothing away: the key still does what it does where it
// was pressed (Esc still closes the open box as its button would). OnPressed
// may run more than once for one press (once for each control the key passes
// on its way up to the window), so what it does must be done once however
// often it runs. Acts from its construction to its destruction.
class ApplicationKey : public QObject {
public:
    ApplicationKey(Qt::Key Key, QObject* Parent);
    ~ApplicationKey() override;

    std::function<void(ApplicationKey* Sender)> OnPressed;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    const Qt::Key key_;
};

} // namespace platform
