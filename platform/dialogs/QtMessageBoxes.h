#pragma once

#include "platform/dialogs/MessageBoxes.h"

#include <QPointer>
#include <QWidget>

namespace platform {

// The programs' boxes as Qt modal message boxes with one OK button: the
// plain message box without an icon and the error box with the critical
// icon, both titled with the application's name. Each runs Qt's event loop
// nested until it is closed, so the QtUiLoop's timers, posted calls and
// worker hand-overs (and with them the joystick reports) go on meanwhile.
// Once a quit signal has come (QuitSignals), no box opens any more; an error
// that would have been shown goes to standard error instead.
class QtMessageBoxes : public MessageBoxes {
public:
    // Parent: the window the boxes belong to (centred on it); none, or one
    // that is not on the screen (still being built, or being destroyed),
    // gives boxes of their own.
    explicit QtMessageBoxes(QWidget* Parent = nullptr);

    void ShowMessage(const std::string& Text) override;
    void ShowError(const std::string& Message) override;

private:
    void Show(bool error, const std::string& text);

    QPointer<QWidget> parent_;
};

} // namespace platform
