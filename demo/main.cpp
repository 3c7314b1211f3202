// Pintaval: the joystick demo.

#include "demo/ScreenPointer.h"
#include "demo/UnitDemoMain.h"
#include "platform/dialogs/QtMessageBoxes.h"
#include "platform/forms/ProgramIcon.h"
#include "platform/forms/ProgramStart.h"
#include "platform/forms/QuitSignals.h"
#include "platform/ui/QtUiLoop.h"

#include <QApplication>

#include <cstdio>
#include <optional>
#include <string>

int main(int argc, char* argv[])
{
    // Before any thread exists: every thread must inherit the blocked signals.
    platform::QuitSignals Guard;
    platform::ProgramCommandLine commandLine(
        QStringLiteral("pintaval"),
        QStringLiteral("The joystick demo: switches a joystick on, calibrates it, shows its positions and buttons\n"
                       "and moves the mouse pointer with it."));
    if (const auto status = commandLine.Parse(argc, argv))
        return *status;
    const auto application = platform::DesktopApplication::Open(
        argc > 0 ? argv[0] : "pintaval", "pintaval", "run it from a desktop session, or under xvfb-run");
    if (!application)
        return 1;
    QApplication::setWindowIcon(platform::ProgramIcon(QStringLiteral(":/icons/pintaval.svg")));
    platform::QtUiLoop loop;
    // Without a parent: the window is built after them, and it is centred
    // on the desktop as the boxes are.
    platform::QtMessageBoxes boxes;

    demo::TForm1 form(demo::TForm1Services{
        loop,
        boxes,
        platform::TFormatSettings::FromUserLocale(),
        nullptr,
        {},
        &demo::MoveScreenPointer,
    });
    demo::Form1 = &form;
    Guard.CloseOnSignal(form);
    form.show();
    const int status = QApplication::exec();
    demo::Form1 = nullptr;
    return status;
}
